// Build step: the page's script, style and the window's tiles as C++ sources, the bitmaps
// turned into PNG data URIs (the board cut to the board area), so the page needs no file.
//   kolvane_embed OUT.cpp ASSETS_DIR SCRIPT STYLE
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "picture/BitmapIds.h"

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
};

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Uncompressed 24-bit bitmaps only, as the bitmap generator writes them.
bool ReadBmp(const std::string& path, Image& img) {
  std::string b;
  if (!ReadFile(path, b) || b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  const uint32_t offset = Le32(b, 10);
  const auto width = static_cast<int32_t>(Le32(b, 18));
  const auto height = static_cast<int32_t>(Le32(b, 22));
  const int bpp = static_cast<uint8_t>(b[28]) | static_cast<uint8_t>(b[29]) << 8;
  if (bpp != 24 || width <= 0 || height == 0 || Le32(b, 30) != 0) return false;
  const int h = height < 0 ? -height : height;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  if (offset + stride * static_cast<std::size_t>(h) > b.size()) return false;
  img.width = width;
  img.height = h;
  img.rgb.resize(static_cast<std::size_t>(width) * h * 3);
  for (int y = 0; y < h; ++y) {
    const int src = height < 0 ? y : h - 1 - y;
    for (int x = 0; x < width; ++x) {
      const std::size_t s = offset + stride * static_cast<std::size_t>(src) + x * 3u;
      const std::size_t d = (static_cast<std::size_t>(y) * width + x) * 3;
      img.rgb[d] = static_cast<uint8_t>(b[s + 2]);
      img.rgb[d + 1] = static_cast<uint8_t>(b[s + 1]);
      img.rgb[d + 2] = static_cast<uint8_t>(b[s]);
    }
  }
  return true;
}

Image Crop(const Image& img, int width, int height) {
  Image out;
  out.width = std::min(width, img.width);
  out.height = std::min(height, img.height);
  for (int y = 0; y < out.height; ++y) {
    const auto* row = img.rgb.data() + static_cast<std::size_t>(y) * img.width * 3;
    out.rgb.insert(out.rgb.end(), row, row + out.width * 3);
  }
  return out;
}

void Be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Be32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  Be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                        static_cast<uInt>(body.size()))));
}

bool Png(const Image& img, std::string& png) {
  std::string raw;
  for (int y = 0; y < img.height; ++y) {
    raw += '\0';  // no filter
    raw.append(
        reinterpret_cast<const char*>(img.rgb.data()) + static_cast<std::size_t>(y) * img.width * 3,
        static_cast<std::size_t>(img.width) * 3);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  packed.resize(size);
  png = "\x89PNG\r\n\x1a\n";
  std::string header;
  Be32(header, static_cast<uint32_t>(img.width));
  Be32(header, static_cast<uint32_t>(img.height));
  header +=
      std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return true;
}

std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 |
                       static_cast<uint8_t>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += k[v >> s & 63];
  }
  if (i + 1 == in.size()) {
    const uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8;
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += k[v >> 6 & 63];
    out += '=';
  }
  return out;
}

// A C++ string literal of any bytes: octal escapes of three digits never run into the next
// character.
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  int column = 0;
  for (const char c : bytes) {
    const auto u = static_cast<uint8_t>(c);
    if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\' && c != '?') {
      out += c;
      ++column;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", u);
      out += esc;
      column += 4;
    }
    if (column >= 96) {
      out += "\"\n    \"";
      column = 0;
    }
  }
  return out + "\"";
}

bool PngUri(const std::string& path, int cropWidth, std::string& uri) {
  Image img;
  if (!ReadBmp(path, img)) return false;
  if (cropWidth > 0) img = Crop(img, cropWidth, img.height);
  std::string png;
  if (!Png(img, png)) return false;
  uri = "data:image/png;base64," + Base64(png);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: kolvane_embed OUT.cpp ASSETS_DIR SCRIPT STYLE\n";
    return 2;
  }
  const std::string assets = argv[2];
  std::string script, style;
  if (!ReadFile(argv[3], script) || !ReadFile(argv[4], style)) {
    std::cerr << "kolvane_embed: cannot read the script or the style\n";
    return 1;
  }
  // The board area of the window's picture: the columns left of the message strip.
  constexpr int kBoardWidth = 350;
  std::string board;
  if (!PngUri(assets + "/" + std::to_string(kolvane::bmp::kBackground) + ".bmp", kBoardWidth,
              board)) {
    std::cerr << "kolvane_embed: cannot read the board bitmap\n";
    return 1;
  }
  std::ostringstream out;
  out << "// Written by kolvane_embed from runner/html and ui/assets; do not edit.\n"
      << "#include \"runner/html/Assets.h\"\n\nnamespace kolvane::runner::html {\n\n"
      << "std::string_view PageScript() { return {" << Literal(script) << ", " << script.size()
      << "}; }\n\n"
      << "std::string_view PageStyle() { return {" << Literal(style) << ", " << style.size()
      << "}; }\n\n"
      << "std::string_view BoardUri() { return " << Literal(board) << "; }\n\n"
      << "std::string_view TileUri(int code) {\n  switch (code) {\n";
  for (int kind = 1; kind <= kolvane::kFlag; ++kind) {
    for (const int code : {kind, -kind}) {
      std::string uri;
      const int id = kolvane::bmp::PieceBitmap(code);
      if (!PngUri(assets + "/" + std::to_string(id) + ".bmp", 0, uri)) {
        std::cerr << "kolvane_embed: cannot read bitmap " << id << "\n";
        return 1;
      }
      out << "    case " << code << ":\n      return " << Literal(uri) << ";\n";
    }
  }
  out << "    default:\n      return {};\n  }\n}\n\n}  // namespace kolvane::runner::html\n";
  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  return file.good() ? 0 : 1;
}
