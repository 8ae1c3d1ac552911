/*
 * Maps an errno value to a fixed Chinese phrase through one switch, in which codes that call for
 * the same words share a case.
 */
#include "match/SystemError.h"

#include <cerrno>

namespace kolvane {

std::string SystemErrorText(int err) {
  switch (err) {
    case ENOENT:
      return "没有这个文件或文件夹";
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "超出磁盘配额";
    case EROFS:
      return "文件系统是只读的";
    case ENOTDIR:
      return "路径中有一项不是文件夹";
    case EISDIR:
      return "这是一个文件夹";
    case EEXIST:
      return "文件已存在";
    case ENAMETOOLONG:
      return "文件名太长";
    case ELOOP:
      return "符号链接层数太多";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case EFBIG:
      return "文件太大";
    case EIO:
      return "输入输出错误";
    case EBUSY:
      return "设备或资源忙";
    // A code without a phrase keeps its number, so 5000 gives "系统错误 5000" and can still be looked
    // up.
    default:
      return "系统错误 " + std::to_string(err);
  }
}

}  // namespace kolvane
