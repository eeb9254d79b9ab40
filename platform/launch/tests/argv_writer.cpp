// Writes its arguments after the first, each ended by a NUL, to the file
// the first names: what the launcher's test reads back.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) return 3;
  for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::char_traits<char>::length(argv[i]) + 1, f);
  return std::fclose(f) == 0 ? 0 : 4;
}
