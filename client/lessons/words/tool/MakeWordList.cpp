// zorv_make_wordlist: writes a scrambled word list.
//   zorv_make_wordlist --wordnet DIR HANDLIST OUT   the English word list from WordNet and the hand list
//   zorv_make_wordlist --plain LIST OUT             a list already in the line format (test fixtures)
// Lines end with CR LF in the file.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "client/lessons/words/tool/WordListMaker.h"

namespace {

int Write(const std::vector<std::string>& lines, const std::string& path) {
  std::string plain;
  for (const auto& l : lines) plain += l + "\r\n";
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << wordlist::Scramble(plain);
    if (!out.flush()) {
      std::fprintf(stderr, "zorv_make_wordlist: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "zorv_make_wordlist: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> lines;
  if (args.size() == 4 && args[0] == "--wordnet") {
    std::string error;
    if (!wordlist::MakeLines(args[1], args[2], lines, error)) {
      std::fprintf(stderr, "zorv_make_wordlist: %s\n", error.c_str());
      return 1;
    }
    if (lines.size() >= 300000) {
      std::fprintf(stderr, "zorv_make_wordlist: %zu lines, more than the list holds\n", lines.size());
      return 1;
    }
    return Write(lines, args[3]);
  }
  if (args.size() == 3 && args[0] == "--plain") {
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zorv_make_wordlist: cannot read %s\n", args[1].c_str());
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return Write(lines, args[2]);
  }
  std::fprintf(stderr, "usage: zorv_make_wordlist --wordnet DIR HANDLIST OUT | --plain LIST OUT\n");
  return 2;
}
