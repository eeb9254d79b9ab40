// Every string the code asks the resource module for is in the shipped
// module with a text.  The ids are found in the sources themselves: the
// lookups (sys_LoadString, LoadStringW, UTL_FormatResString, the message
// boxes, the label builders and every wrapper that hands one of its own
// parameters on to them), resolved through the named constants of the
// sources, and the string fields of the control and summary tables.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resmod/ResModule.h"

namespace {

struct Source {
  std::string path;
  std::string text;  // comments and the insides of literals blanked
};

// Comments and the characters of string and character literals become
// spaces, so brackets and commas inside them count for nothing.
std::string Blank(const std::string& in) {
  std::string out = in;
  size_t i = 0;
  while (i < out.size()) {
    if (out.compare(i, 2, "//") == 0) {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      const size_t end = out.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? out.size() : end + 2;
      for (; i < stop; ++i)
        if (out[i] != '\n') out[i] = ' ';
    } else if (out[i] == '"' || (out[i] == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1]))))) {
      const char quote = out[i++];
      while (i < out.size() && out[i] != quote && out[i] != '\n') {
        if (out[i] == '\\' && i + 1 < out.size()) out[i++] = ' ';
        out[i++] = ' ';
      }
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

void Collect(const std::string& dir, bool recurse, std::vector<Source>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recurse && name != "tests" && name != "fuzz") Collect(path, true, out);
      continue;
    }
    const bool code = name.size() > 4 && (name.rfind(".cpp") == name.size() - 4 || name.rfind(".h") == name.size() - 2);
    if (!code) continue;
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    out->push_back({path, Blank(s.str())});
  }
  closedir(d);
}

bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The arguments of the call whose "(" is at open, split at the commas of
// its own level; npos when the brackets do not close.
std::vector<std::string> Arguments(const std::string& t, size_t open, size_t* close = nullptr) {
  std::vector<std::string> args;
  int depth = 0;
  std::string cur;
  for (size_t i = open; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '(' || c == '{' || c == '[') {
      if (depth++ > 0) cur += c;
      continue;
    }
    if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0) {
        args.push_back(cur);
        if (close != nullptr) *close = i;
        return args;
      }
      cur += c;
      continue;
    }
    if (c == ',' && depth == 1) {
      args.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  return {};
}

std::string Trim(std::string s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// An argument without its casts and brackets: "static_cast<UINT>(kX)" is kX.
std::string Bare(std::string a) {
  a = Trim(a);
  for (bool again = true; again;) {
    again = false;
    for (const char* cast : {"static_cast<", "reinterpret_cast<"}) {
      if (a.rfind(cast, 0) == 0) {
        const size_t open = a.find('(');
        if (open != std::string::npos && a.back() == ')') {
          a = Trim(a.substr(open + 1, a.size() - open - 2));
          again = true;
        }
      }
    }
    if (a.size() > 2 && a.front() == '(' && a.back() == ')') {
      a = Trim(a.substr(1, a.size() - 2));
      again = true;
    }
    for (const char* prefix : {"UINT", "int32_t", "int"}) {
      const std::string p = std::string(prefix) + "(";
      if (a.rfind(p, 0) == 0 && a.back() == ')') {
        a = Trim(a.substr(p.size(), a.size() - p.size() - 1));
        again = true;
      }
    }
  }
  const auto suffixed = [&a] {
    return a.size() > 1 && (a.back() == 'u' || a.back() == 'U') && std::isdigit(static_cast<unsigned char>(a[a.size() - 2]));
  };
  while (suffixed())
    a.pop_back();
  return a;
}

bool IsNumber(const std::string& s) {
  if (s.empty()) return false;
  for (size_t i = s[0] == '-' ? 1 : 0; i < s.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return s != "-";
}

struct Scanner {
  std::vector<Source> sources;
  // Named constants: per file, and every value a name has anywhere.
  std::map<std::string, std::map<std::string, long>> local;
  std::map<std::string, std::set<long>> global;
  // Lookups: function name -> positions of string ids among its arguments;
  // a wrapper found in a .cpp counts in its own file only.
  std::map<std::string, std::set<size_t>> lookups;
  std::map<std::string, std::map<std::string, std::set<size_t>>> localLookups;
  std::map<UINT, std::string> found;  // id -> where it was named

  void Constants() {
    for (const Source& s : sources) {
      const std::string& t = s.text;
      for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != 'k' || (i > 0 && IsIdent(t[i - 1]))) continue;
        size_t j = i;
        while (j < t.size() && IsIdent(t[j])) ++j;
        size_t k = j;
        while (k < t.size() && t[k] == ' ') ++k;
        if (k >= t.size() || t[k] != '=' || (k + 1 < t.size() && t[k + 1] == '=')) continue;
        size_t v = k + 1;
        while (v < t.size() && t[v] == ' ') ++v;
        size_t e = v;
        if (e < t.size() && t[e] == '-') ++e;
        while (e < t.size() && std::isdigit(static_cast<unsigned char>(t[e]))) ++e;
        if (e == v || IsIdent(t[e]) || t[e] == '.' || t[e] == 'x') continue;
        const std::string name = t.substr(i, j - i);
        const long value = std::stol(t.substr(v, e - v));
        local[s.path][name] = value;
        global[name].insert(value);
      }
    }
  }

  std::set<long> Resolve(const std::string& path, const std::string& arg) {
    const std::string a = Bare(arg);
    if (IsNumber(a)) return {std::stol(a)};
    const auto& mine = local[path];
    if (auto it = mine.find(a); it != mine.end()) return {it->second};
    if (auto it = global.find(a); it != global.end()) return it->second;
    return {};
  }

  void Note(const std::string& path, long id, const std::string& how) {
    if (id <= 0 || id > 65535) return;
    found.emplace(static_cast<UINT>(id), path + " (" + how + ")");
  }

  // Each call of name in the text: its arguments at the given positions.
  template <class F>
  void Calls(const std::string& t, const std::string& name, F each) {
    for (size_t at = t.find(name); at != std::string::npos; at = t.find(name, at + 1)) {
      if ((at > 0 && (IsIdent(t[at - 1]) || t[at - 1] == '.')) ||
          (at + name.size() < t.size() && IsIdent(t[at + name.size()])))
        continue;
      size_t open = at + name.size();
      while (open < t.size() && t[open] == ' ') ++open;
      if (open >= t.size() || t[open] != '(') continue;
      size_t close = 0;
      const std::vector<std::string> args = Arguments(t, open, &close);
      if (!args.empty()) each(at, open, close, args);
    }
  }

  // A function whose parameter p reaches a lookup's id position is a lookup
  // of its own at p.
  void Wrappers() {
    for (int round = 0; round < 3; ++round) {
      for (const Source& s : sources) {
        const std::string& t = s.text;
        auto all = lookups;
        for (const auto& [n, p] : localLookups[s.path]) all[n].insert(p.begin(), p.end());
        for (const auto& lookup : all) {
          const std::string& name = lookup.first;
          const std::set<size_t>& positions = lookup.second;
          Calls(t, name, [&](size_t at, size_t, size_t, const std::vector<std::string>& args) {
            // The function this call stands in: the nearest definition
            // before it whose body holds it.
            size_t def = at;
            int depth = 0;
            while (def > 0) {
              --def;
              if (t[def] == '}') ++depth;
              if (t[def] == '{') {
                if (depth == 0) {
                  // Is this the opening brace of a function?
                  size_t q = def;
                  while (q > 0 && (t[q - 1] == ' ' || t[q - 1] == '\n' || IsIdent(t[q - 1]))) --q;
                  if (q == 0 || t[q - 1] != ')') continue;
                  size_t close = q - 1;
                  int d = 0;
                  size_t open = close;
                  for (; open > 0; --open) {
                    if (t[open] == ')') ++d;
                    if (t[open] == '(' && --d == 0) break;
                  }
                  size_t n = open;
                  while (n > 0 && t[n - 1] == ' ') --n;
                  size_t b = n;
                  while (b > 0 && IsIdent(t[b - 1])) --b;
                  const std::string fn = t.substr(b, n - b);
                  if (fn.empty() || fn == "if" || fn == "for" || fn == "while" || fn == "switch") continue;
                  const std::vector<std::string> params = Arguments(t, open);
                  for (size_t p = 0; p < params.size(); ++p) {
                    std::string param = Trim(params[p]);
                    const size_t eq = param.find('=');
                    if (eq != std::string::npos) param = Trim(param.substr(0, eq));
                    size_t pe = param.size();
                    size_t pb = pe;
                    while (pb > 0 && IsIdent(param[pb - 1])) --pb;
                    const std::string pname = param.substr(pb);
                    if (pname.empty() || pb == 0) continue;
                    for (size_t pos : positions)
                      if (pos < args.size() && Bare(args[pos]) == pname && fn != name) {
                        const bool header = s.path.size() > 2 && s.path.compare(s.path.size() - 2, 2, ".h") == 0;
                        if (header) lookups[fn].insert(p);
                        else localLookups[s.path][fn].insert(p);
                      }
                  }
                  return;
                }
                --depth;
              }
            }
          });
        }
      }
    }
  }

  void Lookups() {
    for (const Source& s : sources) {
      auto all = lookups;
      for (const auto& [n, p] : localLookups[s.path]) all[n].insert(p.begin(), p.end());
      for (const auto& lookup : all) {
        const std::string& name = lookup.first;
        const std::set<size_t>& positions = lookup.second;
        Calls(s.text, name, [&](size_t, size_t, size_t, const std::vector<std::string>& args) {
          // LoadStringW reads any module: only ours counts.
          if (name == "LoadStringW" && args[0].find("Res") == std::string::npos) return;
          for (size_t pos : positions)
            if (pos < args.size())
              for (long id : Resolve(s.path, args[pos])) Note(s.path, id, name);
        });
      }
    }
  }

  // Table rows of a record type: braced rows of its width whose marker
  // field names a control kind, helpers returning the record and macros
  // expanding to a row, with the field that holds a string id.
  void Tables(const std::string& type, size_t width, size_t field, const std::string& markerPrefix, size_t marker) {
    for (const Source& s : sources) {
      const std::string& t = s.text;
      std::map<std::string, std::pair<int, long>> helpers;  // name -> (parameter, or -1 and a fixed value)
      const auto row = [&](const std::vector<std::string>& f) {
        return f.size() == width && (markerPrefix.empty() || Trim(f[marker]).rfind(markerPrefix, 0) == 0);
      };
      const auto learn = [&](const std::string& name, const std::vector<std::string>& params,
                             const std::vector<std::string>& fields) {
        const std::string value = Bare(fields[field]);
        for (size_t p = 0; p < params.size(); ++p) {
          std::string param = Trim(params[p]);
          const size_t eq = param.find('=');
          std::string fallback;
          if (eq != std::string::npos) {
            fallback = Trim(param.substr(eq + 1));
            param = Trim(param.substr(0, eq));
          }
          size_t b = param.size();
          while (b > 0 && IsIdent(param[b - 1])) --b;
          if (param.substr(b) == value) {
            helpers[name] = {static_cast<int>(p), 0};
            return;
          }
        }
        for (long id : Resolve(s.path, value)) Note(s.path, id, type + " helper " + name);
        helpers[name] = {-1, 0};
      };
      // Helpers: "TYPE NAME(params) { return TYPE{...}; }" and
      // "#define NAME(params) {...}".
      for (size_t at = t.find(type); at != std::string::npos; at = t.find(type, at + 1)) {
        if ((at > 0 && IsIdent(t[at - 1])) || IsIdent(t[at + type.size()])) continue;
        size_t n = at + type.size();
        while (n < t.size() && t[n] == ' ') ++n;
        size_t e = n;
        while (e < t.size() && IsIdent(t[e])) ++e;
        if (e == n || e >= t.size() || t[e] != '(') continue;
        size_t close = 0;
        const std::vector<std::string> params = Arguments(t, e, &close);
        const size_t ret = t.find("return " + type + "{", close);
        const size_t brace = t.find('{', close);
        if (ret == std::string::npos || brace == std::string::npos || ret > brace + 8) continue;
        const std::vector<std::string> fields = Arguments(t, ret + 7 + type.size());
        if (fields.size() == width) learn(t.substr(n, e - n), params, fields);
      }
      for (size_t at = t.find("#define "); at != std::string::npos; at = t.find("#define ", at + 1)) {
        size_t n = at + 8, e = n;
        while (e < t.size() && IsIdent(t[e])) ++e;
        if (e >= t.size() || t[e] != '(') continue;
        size_t close = 0;
        const std::vector<std::string> params = Arguments(t, e, &close);
        size_t b = close + 1;
        while (b < t.size() && t[b] == ' ') ++b;
        if (b >= t.size() || t[b] != '{') continue;
        const std::vector<std::string> fields = Arguments(t, b);
        if (fields.size() == width) learn(t.substr(n, e - n), params, fields);
      }
      // Braced rows anywhere.
      for (size_t at = t.find('{'); at != std::string::npos; at = t.find('{', at + 1)) {
        const std::vector<std::string> fields = Arguments(t, at);
        if (!row(fields) || markerPrefix.empty()) continue;
        for (long id : Resolve(s.path, fields[field])) Note(s.path, id, type + " row");
      }
      // Calls of the helpers, macro bodies included.
      for (const auto& helper : helpers) {
        const std::string& name = helper.first;
        const std::pair<int, long>& how = helper.second;
        if (how.first < 0) continue;
        Calls(t, name, [&](size_t at, size_t, size_t, const std::vector<std::string>& args) {
          if (t.compare(at > 8 ? at - 8 : 0, 8, "#define ") == 0) return;
          if (static_cast<size_t>(how.first) < args.size())
            for (long id : Resolve(s.path, args[static_cast<size_t>(how.first)])) Note(s.path, id, type + " " + name);
        });
      }
    }
  }
};

TEST(ShippedStrings, EveryStringTheCodeNamesHasAText) {
  Scanner scan;
  for (const char* dir : {"ui", "settings", "gfx"})
    Collect(std::string(VOR_SOURCE_DIR) + "/" + dir, true, &scan.sources);
  ASSERT_GT(scan.sources.size(), 100u);
  scan.Constants();
  scan.lookups = {{"sys_LoadString", {0}},      {"LoadStringW", {1}},        {"RSM_GetString", {1}},
                  {"UTL_FormatResString", {3}}, {"UTL_ResMessageBox", {1, 4}}, {"DLG_BuildLabelText", {4, 5}},
                  {"UTL_LoadCharTable", {0}}};
  scan.Wrappers();
  scan.Lookups();
  // The control tables' mnemonic strings and the summary's headings.
  scan.Tables("CTLENTRY", 9, 7, "kCtl", 3);
  scan.Tables("SUMENTRY", 4, 0, "", 0);
  scan.Tables("SUMENTRY", 4, 3, "", 0);

  // The scan sees what it must: a wrapper's constant, a table's field, a
  // message box's caption.
  for (UINT id : {4712u, 9008u, 9300u, 265u, 5188u, 2020u, 5129u, 5185u})
    EXPECT_TRUE(scan.found.count(id)) << "the scan missed string " << id;

  RSM_Module* module = RSM_LoadFile(VORRES_SHIPPED);
  ASSERT_NE(module, nullptr);
  for (const auto& [id, where] : scan.found) {
    std::u16string text;
    const bool present = RSM_GetString(module, id, &text);
    EXPECT_TRUE(present && !text.empty()) << "string " << id << (present ? " is empty" : " is missing")
                                          << ", named in " << where;
  }
  RSM_Free(module);
}

}  // namespace
