// Every text the match shows or records, in UTF-8 (the log is written in GBK; the engines'
// bytes among them stay as received).
#pragma once

namespace kolvane::msg {

// Message boxes
inline constexpr const char* kPipeFailed = "创建匿名管道失败！";
inline constexpr const char* kSpawnFailed = "创建子进程失败！";
inline constexpr const char* kWriteFailed = "写入数据失败！";
inline constexpr const char* kReadFailed = "读取数据失败！";
inline constexpr const char* kMoveTooShort = "字符串长度不足";
inline constexpr const char* kMoveOutOfRange = "下标越界";
inline constexpr const char* kNoCaptureLimit = "未吃子步数到达上限 游戏结束";
// Closes the log of a game the runner drew at its --max-moves (the window never sets one).
inline constexpr const char* kMaxMovesReached = "达到最大步数 和棋 比赛结束";
inline constexpr const char* kTimeOut[2] = {"先手超时失败", "后手超时失败"};
inline constexpr const char* kNetworkRefused = "暂时不能网络对战";
inline constexpr const char* kNotInteger = "请键入一个整数。";
inline constexpr const char* kOutOfRangeFormat = "“请填入一个在%1和%2之间的整数。”";
inline constexpr const char* kLogFailed = "比赛记录无法写入：";

// Message-list entries
inline constexpr const char* kGameStart = "游戏开始";
inline constexpr const char* kLayoutBegins[2] = {"先手开始布局", "后手开始布局"};
inline constexpr const char* kSentPrefix = "发送指令：";
inline constexpr const char* kReceivedPrefix = "收到指令：";
inline constexpr const char* kEngineInfoPrefix = "引擎信息: ";
inline constexpr const char* kFeedbackWrong[2] = {"先手反馈信息出错", "后手反馈信息出错"};
inline constexpr const char* kLayoutAccepted[2] = {"先手布局成功", "后手布局成功"};
inline constexpr const char* kLayoutRefused[2] = {"先手布局出错 比赛无法进行",
                                                  "后手布局出错 比赛无法进行"};
inline constexpr const char* kLayoutFinished[2] = {"先手布局完成", "后手布局完成"};
inline constexpr const char* kMovingBegins = "开始行棋";
inline constexpr const char* kMoveRefused[2] = {"先手行棋错误 游戏无法进行",
                                                "后手行棋错误 游戏无法进行"};
inline constexpr const char* kWins[2] = {"先手胜利 比赛结束", "后手胜利 比赛结束"};
inline constexpr const char* kMoverName[2] = {"先手", "后手"};

}  // namespace kolvane::msg
