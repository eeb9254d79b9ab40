// The fixture printer's tables for snmpd's pass_persist: answers get and
// getnext from a table file ("OID TYPE VALUE" lines) and appends every
// SET it is given ("OID TYPE VALUE") to a log file.  Only the rows under
// ROOT are served, since snmpd hands each registered subtree to its own
// helper.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Oid = std::vector<unsigned long>;

Oid parse_oid(const std::string& text) {
  Oid oid;
  const char* p = text.c_str();
  while (*p == '.' || *p == ' ') ++p;
  while (*p != '\0') {
    char* end = nullptr;
    oid.push_back(std::strtoul(p, &end, 10));
    if (end == p) break;
    p = *end == '.' ? end + 1 : end;
    if (*end != '.') break;
  }
  return oid;
}

std::string oid_text(const Oid& oid) {
  std::string t;
  for (unsigned long n : oid) t += "." + std::to_string(n);
  return t;
}

struct Entry {
  std::string type;
  std::string value;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TABLE SET-LOG ROOT\n", argv[0]);
    return 2;
  }
  const Oid root = parse_oid(argv[3]);
  std::map<Oid, Entry> table;
  std::ifstream in(argv[1]);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t a = line.find(' ');
    const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) continue;
    const Oid oid = parse_oid(line.substr(0, a));
    if (oid.size() < root.size() || !std::equal(root.begin(), root.end(), oid.begin())) continue;
    table[oid] = Entry{line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
  for (std::string command; std::getline(std::cin, command);) {
    if (command == "PING") {
      std::cout << "PONG" << std::endl;
      continue;
    }
    std::string oid_line;
    if (!std::getline(std::cin, oid_line)) break;
    const Oid oid = parse_oid(oid_line);
    if (command == "set") {
      std::string value_line;
      if (!std::getline(std::cin, value_line)) break;
      {
        // Written out before the answer: the test reads the log as soon as
        // its SET is answered.
        std::ofstream log(argv[2], std::ios::app);
        log << oid_text(oid).substr(1) << " " << value_line << "\n";
      }
      std::cout << "DONE" << std::endl;
      continue;
    }
    auto it = command == "get" ? table.find(oid) : table.upper_bound(oid);
    if (it == table.end()) {
      std::cout << "NONE" << std::endl;
      continue;
    }
    std::cout << oid_text(it->first) << "\n" << it->second.type << "\n" << it->second.value << std::endl;
  }
  return 0;
}
