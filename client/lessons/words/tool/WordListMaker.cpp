#include "client/lessons/words/tool/WordListMaker.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "client/foundation/Tools.h"

namespace wordlist {

namespace {

bool IsVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool IsConsonant(char c) { return c >= 'a' && c <= 'z' && !IsVowel(c); }
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool ConsonantY(std::string_view w) { return w.size() >= 2 && w.back() == 'y' && IsConsonant(w[w.size() - 2]); }
bool ConsonantO(std::string_view w) { return w.size() >= 2 && w.back() == 'o' && IsConsonant(w[w.size() - 2]); }
bool Sibilant(std::string_view w) {
  return EndsWith(w, "s") || EndsWith(w, "x") || EndsWith(w, "z") || EndsWith(w, "ch") || EndsWith(w, "sh");
}

// Vowel groups; a "y" after a consonant counts as a vowel.
int Syllables(std::string_view w) {
  int groups = 0;
  bool inGroup = false;
  for (size_t i = 0; i < w.size(); ++i) {
    const bool vowel = IsVowel(w[i]) || (w[i] == 'y' && i > 0 && IsConsonant(w[i - 1]));
    if (vowel && !inGroup) ++groups;
    inGroup = vowel;
  }
  // A silent final "e" (nice, stone) makes no syllable of its own.
  if (groups > 1 && w.size() >= 2 && w.back() == 'e' && IsConsonant(w[w.size() - 2]) && !EndsWith(w, "le")) --groups;
  return groups;
}

// Ends consonant, single vowel, consonant (not w, x, y): the final consonant may double (stop,
// stopped), which no rule here can tell for sure.
bool MayDouble(std::string_view w) {
  const size_t n = w.size();
  if (n < 2) return false;
  const char last = w[n - 1];
  if (!IsConsonant(last) || last == 'w' || last == 'x' || last == 'y') return false;
  if (!IsVowel(w[n - 2])) return false;
  return n == 2 || !IsVowel(w[n - 3]);
}

std::string Plain(std::string_view w) { return std::string(w); }

}  // namespace

std::string Scramble(std::string_view plain) {
  std::string out(plain);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ TTools::kWordListKey[i % 8]);
  return out;
}

bool UsableWord(std::string_view word) {
  bool letter = false;
  for (char c : word) {
    if (c >= 'a' && c <= 'z') letter = true;
    else if (c >= 'A' && c <= 'Z') letter = true;
    else if (!(c >= '0' && c <= '9') && c != '\'') return false;
  }
  return letter;
}

std::string PluralNoun(std::string_view n) {
  if (n.size() < 2 || !UsableWord(n)) return "";
  if (EndsWith(n, "is") || ConsonantO(n)) return "";  // crises, potatoes or pianos
  if (Sibilant(n)) return Plain(n) + "es";
  if (ConsonantY(n)) return Plain(n.substr(0, n.size() - 1)) + "ies";
  return Plain(n) + "s";
}

std::string ThirdPerson(std::string_view v) {
  if (v.size() < 2 || !UsableWord(v)) return "";
  if (Sibilant(v) || ConsonantO(v)) return Plain(v) + "es";
  if (ConsonantY(v)) return Plain(v.substr(0, v.size() - 1)) + "ies";
  return Plain(v) + "s";
}

std::string PastForm(std::string_view v) {
  if (v.size() < 2 || !UsableWord(v)) return "";
  if (EndsWith(v, "e")) return Plain(v) + "d";
  if (ConsonantY(v)) return Plain(v.substr(0, v.size() - 1)) + "ied";
  if (EndsWith(v, "c")) return "";  // panicked or arced
  if (MayDouble(v) && Syllables(v) == 1) return "";
  return Plain(v) + "ed";
}

std::string PresentParticiple(std::string_view v) {
  if (v.size() < 2 || !UsableWord(v)) return "";
  if (EndsWith(v, "ie") || EndsWith(v, "c")) return "";  // dying; panicking
  if (EndsWith(v, "ee") || EndsWith(v, "oe") || EndsWith(v, "ye")) return Plain(v) + "ing";
  if (EndsWith(v, "e")) return Plain(v.substr(0, v.size() - 1)) + "ing";
  if (MayDouble(v) && Syllables(v) == 1) return "";
  return Plain(v) + "ing";
}

namespace {
// The stem that takes "er" and "est", or empty: one-syllable adjectives and two-syllable ones in -y.
std::string GradeStem(std::string_view a, bool& endsE) {
  endsE = false;
  if (a.size() < 2 || !UsableWord(a)) return "";
  const int syllables = Syllables(a);
  if (ConsonantY(a) && syllables <= 2) return Plain(a.substr(0, a.size() - 1)) + "i";
  if (syllables != 1) return "";
  if (EndsWith(a, "e")) {
    endsE = true;
    return Plain(a);
  }
  if (MayDouble(a)) return "";
  return Plain(a);
}
}  // namespace

std::string Comparative(std::string_view a) {
  bool endsE = false;
  const std::string stem = GradeStem(a, endsE);
  return stem.empty() ? "" : stem + (endsE ? "r" : "er");
}

std::string Superlative(std::string_view a) {
  bool endsE = false;
  const std::string stem = GradeStem(a, endsE);
  return stem.empty() ? "" : stem + (endsE ? "st" : "est");
}

namespace {

bool ReadLemmas(const std::string& path, std::set<std::string>& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;  // the licence text
    const std::string lemma = line.substr(0, line.find(' '));
    if (UsableWord(lemma)) out.insert(lemma);
  }
  return true;
}

// form -> its base forms, from an exception list.
bool ReadExceptions(const std::string& path, std::map<std::string, std::vector<std::string>>& out,
                    std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string form, base;
    if (!(fields >> form) || !UsableWord(form)) continue;
    while (fields >> base)
      if (UsableWord(base)) out[form].push_back(base);
  }
  return true;
}

// Two forms of one verb such as sang/sung: same length, one letter apart, "a" in the first, "u" in the second.
bool VowelPair(const std::string& past, const std::string& participle) {
  if (past.size() != participle.size()) return false;
  int diffs = 0;
  bool au = false;
  for (size_t i = 0; i < past.size(); ++i) {
    if (past[i] == participle[i]) continue;
    ++diffs;
    au = past[i] == 'a' && participle[i] == 'u';
  }
  return diffs == 1 && au;
}

bool LooksLikeParticiple(const std::string& f) {
  return EndsWith(f, "en") || EndsWith(f, "wn") || EndsWith(f, "ne") || EndsWith(f, "rn") ||
         EndsWith(f, "un") || EndsWith(f, "in");
}

}  // namespace

bool MakeLines(const std::string& wordnetDir, const std::string& handListPath, std::vector<std::string>& lines,
               std::string& error) {
  std::set<std::string> nouns, verbs, adjectives, adverbs;
  std::map<std::string, std::vector<std::string>> nounExc, verbExc, adjExc, advExc;
  const std::string dir = wordnetDir + "/";
  if (!ReadLemmas(dir + "index.noun", nouns, error) || !ReadLemmas(dir + "index.verb", verbs, error) ||
      !ReadLemmas(dir + "index.adj", adjectives, error) || !ReadLemmas(dir + "index.adv", adverbs, error) ||
      !ReadExceptions(dir + "noun.exc", nounExc, error) || !ReadExceptions(dir + "verb.exc", verbExc, error) ||
      !ReadExceptions(dir + "adj.exc", adjExc, error) || !ReadExceptions(dir + "adv.exc", advExc, error))
    return false;

  std::set<std::string> out;
  auto add = [&](const std::string& form, const char* tag, const std::string& base) {
    if (!form.empty() && UsableWord(form)) out.insert(form + " " + tag + ": " + base + " 0");
  };
  for (const auto& w : nouns) add(w, "NN", w);
  for (const auto& w : verbs) add(w, "VB", w);
  for (const auto& w : adjectives) add(w, "JJ", w);
  for (const auto& w : adverbs) add(w, "RB", w);

  // The irregular forms: which base and tag each exception gives, and which regular forms it replaces.
  std::set<std::pair<std::string, std::string>> covered;  // (base, tag) given by an exception
  for (const auto& [form, bases] : nounExc)
    for (const auto& base : bases) {
      add(form, "NNS", base);
      covered.insert({base, "NNS"});
    }
  for (const auto& [form, bases] : advExc)
    for (const auto& base : bases) add(form, EndsWith(form, "est") ? "RBS" : "RBR", base);
  for (const auto& [form, bases] : adjExc)
    for (const auto& base : bases) {
      const char* tag = EndsWith(form, "est") ? "JJS" : EndsWith(form, "er") ? "JJR" : nullptr;
      if (!tag) continue;  // a form of no known degree
      add(form, tag, base);
      covered.insert({base, tag});
    }
  std::map<std::string, std::vector<std::string>> pastForms;  // base -> its irregular past forms
  for (const auto& [form, bases] : verbExc)
    for (const auto& base : bases) {
      if (base == "be") continue;  // every form of "be" is in the hand-written list
      if (EndsWith(form, "ing")) {
        add(form, "VBG", base);
        covered.insert({base, "VBG"});
      } else if (EndsWith(form, "s")) {
        if (form == base) continue;
        add(form, "VBZ", base);
        covered.insert({base, "VBZ"});
      } else {
        pastForms[base].push_back(form);
      }
    }
  for (auto& [base, forms] : pastForms) {
    std::set<std::string> vbd, vbn;
    if (forms.size() == 1) {
      // A lone "-en" or "-wn" form is the participle beside a regular past (proven, shown);
      // any other lone form is both (taught, stopped, spun).
      vbn.insert(forms[0]);
      if (!EndsWith(forms[0], "en") && !EndsWith(forms[0], "wn")) vbd.insert(forms[0]);
    } else {
      for (const auto& f : forms) {
        bool participle = LooksLikeParticiple(f) && !EndsWith(f, "an");
        for (const auto& g : forms) participle = participle || VowelPair(g, f);
        (participle ? vbn : vbd).insert(f);
      }
      // No way to tell past from participle (dreamt, learnt): each is both.
      if (vbn.empty()) vbn = vbd;
      if (vbd.empty()) vbd = vbn;
    }
    for (const auto& f : vbd) add(f, "VBD", base);
    for (const auto& f : vbn) add(f, "VBN", base);
    if (!vbd.empty()) covered.insert({base, "VBD"});
    if (!vbn.empty()) covered.insert({base, "VBN"});
  }

  // The regular forms, where no exception gives that form.
  auto regular = [&](const std::string& base, const char* tag, const std::string& form) {
    if (!covered.count({base, tag})) add(form, tag, base);
  };
  for (const auto& n : nouns) regular(n, "NNS", PluralNoun(n));
  for (const auto& v : verbs) {
    if (v == "be") continue;
    regular(v, "VBZ", ThirdPerson(v));
    regular(v, "VBD", PastForm(v));
    regular(v, "VBN", PastForm(v));
    regular(v, "VBG", PresentParticiple(v));
  }
  for (const auto& a : adjectives) {
    regular(a, "JJR", Comparative(a));
    regular(a, "JJS", Superlative(a));
  }

  std::ifstream hand(handListPath);
  if (!hand) {
    error = "cannot read " + handListPath;
    return false;
  }
  std::string line;
  while (std::getline(hand, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    out.insert(line);
  }
  lines.assign(out.begin(), out.end());
  return true;
}

}  // namespace wordlist
