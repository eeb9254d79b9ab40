// krsbuild SOURCE OUTPUT: builds a resource module from its readable source
// (see platform/resmod/README.md).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/resmod/ResModule.h"

namespace {

bool Unescape(const std::string& in, std::u16string* out) {
  std::string plain;
  std::u16string result;
  auto flush = [&]() {
    std::u16string w;
    if (!CP_Utf8ToUtf16(plain, &w)) return false;
    result += w;
    plain.clear();
    return true;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      plain.push_back(in[i]);
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'n': plain.push_back('\n'); break;
      case 't': plain.push_back('\t'); break;
      case '\\': plain.push_back('\\'); break;
      case 'x': {
        if (!flush()) return false;
        const std::string hex = in.substr(i + 1, 4);
        if (hex.size() != 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return false;
        result.push_back(static_cast<char16_t>(std::strtoul(hex.c_str(), nullptr, 16)));
        i += 4;
        break;
      }
      default: return false;
    }
  }
  if (!flush()) return false;
  *out = result;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: krsbuild SOURCE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "krsbuild: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::pair<UINT, std::u16string>> strings;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    size_t sep = line.find_first_of(" \t");
    const std::string number_text = line.substr(0, sep);
    char* end = nullptr;
    const unsigned long id = std::strtoul(number_text.c_str(), &end, 10);
    std::u16string text;
    if (sep == std::string::npos || number_text.empty() || *end != '\0' || id > 0xFFFFFFFFul ||
        !Unescape(line.substr(sep + 1), &text)) {
      std::cerr << argv[1] << ":" << number << ": malformed line\n";
      return 1;
    }
    strings.emplace_back(static_cast<UINT>(id), text);
  }
  std::vector<uint8_t> bytes;
  if (!RSM_Build(strings, &bytes)) {
    std::cerr << "krsbuild: a string id is given twice\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
