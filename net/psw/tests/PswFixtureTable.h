// A reader of the fixture table file, independent of the library: the
// expected records of the information tests are built from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace psw_test {

using Subids = std::vector<unsigned long>;

inline Subids subids(const std::string& text) {
  Subids out;
  const char* p = text.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    out.push_back(std::strtoul(p, &end, 10));
    if (end == p) break;
    p = *end == '.' ? end + 1 : end;
  }
  return out;
}

inline std::string dotted(const Subids& s, size_t from = 0) {
  std::string t;
  for (size_t i = from; i < s.size(); ++i) t += (t.empty() ? "" : ".") + std::to_string(s[i]);
  return t;
}

class FixtureTable {
 public:
  explicit FixtureTable(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const size_t a = line.find(' '), b = line.find(' ', a + 1);
      rows_[subids(line.substr(0, a))] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
  }
  bool has(const std::string& oid) const { return rows_.count(subids(oid)) != 0; }
  int32_t number(const std::string& oid) const {
    auto it = rows_.find(subids(oid));
    return it == rows_.end() ? -1 : static_cast<int32_t>(std::strtoll(it->second.value.c_str(), nullptr, 10));
  }
  // A string value, or an octet value's bytes.
  std::string bytes(const std::string& oid) const {
    auto it = rows_.find(subids(oid));
    if (it == rows_.end()) return "";
    if (it->second.type != "octet") return it->second.value;
    std::string out;
    for (const char* p = it->second.value.c_str(); *p != '\0';) {
      char* end = nullptr;
      const long v = std::strtol(p, &end, 16);
      if (end == p) break;
      out.push_back(static_cast<char>(v));
      p = end;
    }
    return out;
  }
  std::string object_id(const std::string& oid) const {
    const std::string v = bytes(oid);
    return !v.empty() && v[0] == '.' ? v.substr(1) : v;
  }
  // The row indexes under COLUMN, in the agent's order.
  std::vector<std::string> indexes(const std::string& column) const {
    const Subids c = subids(column);
    std::vector<std::string> out;
    for (const auto& r : rows_) {
      if (r.first.size() > c.size() && std::equal(c.begin(), c.end(), r.first.begin())) out.push_back(dotted(r.first, c.size()));
    }
    return out;
  }

 private:
  struct Row {
    std::string type;
    std::string value;
  };
  std::map<Subids, Row> rows_;
};

// The last sub-identifier of OID when it lies directly under ROOT and is
// within [LOW, HIGH] of one of the ranges, else 0.
inline int32_t code_under(const std::string& oid, const std::string& root,
                          std::initializer_list<std::pair<int, int>> ranges) {
  const Subids o = subids(oid), r = subids(root);
  if (o.size() != r.size() + 1 || !std::equal(r.begin(), r.end(), o.begin())) return 0;
  for (const auto& range : ranges) {
    if (static_cast<long>(o.back()) >= range.first && static_cast<long>(o.back()) <= range.second)
      return static_cast<int32_t>(o.back());
  }
  return 0;
}

inline void put_text(char* field, size_t room, const std::string& text) {
  std::strncpy(field, text.c_str(), room - 1);
}

}  // namespace psw_test
