/*
 * Checks the routines that cut text into words or fields, join pieces, search them and replace
 * substrings. Most tests walk a table of cases and hand each input over in a writable buffer,
 * because the routines take char * and some cut or rewrite the text in place. Two families of
 * splitters meet here: one returns separately allocated strings, which the tests hand to freeup,
 * and the other leaves pointers into a buffer the caller supplies, where nothing is freed. Inputs
 * that must end the program are matched against the text of their message.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "strsubs.h"
#include "testing.h"

namespace {

using Words = std::vector<std::string>;

// Writable copy of a text, for the routines that take char *.
struct Text {
  std::vector<char> buf;
  // The range copy takes only the characters of s, so the terminator is added by hand; an empty
  // text still gives p() one valid byte.
  explicit Text(const std::string &s) : buf(s.begin(), s.end()) { buf.push_back('\0'); }
  char *p() { return buf.data(); }
};

// A string owned by the allocator, as substring needs.
char *allocated(const char *s) {
  // This has to come from malloc because the results end up in freeup, freestring, substring or
  // std::free; the extra byte holds the terminator.
  char *t = static_cast<char *>(std::malloc(std::strlen(s) + 1));
  std::strcpy(t, s);
  return t;
}

// Copies the first n strings, so the caller may free the originals afterwards; n of 0 gives an
// empty list.
Words collect(char **spt, int n) { return Words(spt, spt + n); }

struct WhiteCase {
  const char *line;
  int maxpt;
  Words words;
};

// Words beyond maxpt are dropped without complaint: "a b c" with a limit of 2 gives a and b.
// Trailing white space adds no word, and \r, \v and \f separate words just as blanks do.
const WhiteCase kWhiteCases[] = {
    {"  alpha\tbeta  gamma\n", 10, {"alpha", "beta", "gamma"}},
    {"", 10, {}},
    {"   \t \n", 10, {}},
    {"a b c", 2, {"a", "b"}},
    {"a b c", 3, {"a", "b", "c"}},
    {"a b c ", 3, {"a", "b", "c"}},
    {"one", 1, {"one"}},
    {"\r\vx\fy\n", 5, {"x", "y"}},
    {"a b", 0, {}},
};

}  // namespace

TEST(WordSplitters, AgreeOnEveryCase) {
  for (const WhiteCase &c : kWhiteCases) {
    SCOPED_TRACE(std::string("line «") + c.line + "» maxpt " + std::to_string(c.maxpt));
    // Twelve slots exceed the largest maxpt in the table, 10, and the same array serves all three
    // splitters in turn.
    std::vector<char *> spt(12, nullptr);

    Text t1(c.line);
    int n = splitup(t1.p(), spt.data(), c.maxpt);
    EXPECT_EQ(collect(spt.data(), n), c.words);
    freeup(spt.data(), n);

    Text t2(c.line);
    n = oldsplitup(t2.p(), spt.data(), c.maxpt);
    EXPECT_EQ(collect(spt.data(), n), c.words);
    freeup(spt.data(), n);

    Text t3(c.line);
    // The length of the line plus one is enough, since each word's terminator fits where a
    // separator stood: "a b c" becomes a, b and c with three terminators, 6 bytes in all.
    std::vector<char> big(std::strlen(c.line) + 1);
    n = splitupwxbuff(t3.p(), spt.data(), c.maxpt, big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(collect(spt.data(), n), c.words);
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(spt[i], big.data());  // pointers into the caller's buffer
      EXPECT_LT(spt[i], big.data() + big.size());
    }
    EXPECT_STREQ(t3.p(), c.line);  // the input is not cut
  }
}

// Separators ahead of the first field are skipped, so ",,a" gives one field. After that each
// separator ends a field, even an empty one: "a,,b," gives a, an empty field, b and a last empty
// field. A line of separators alone gives none.
TEST(FieldSplitters, KeepEmptyFieldsAfterTheFirst) {
  struct Case {
    const char *line;
    char splitc;
    Words fields;
  };
  const Case cases[] = {
      {"x:y", ':', {"x", "y"}},
      {"x:", ':', {"x", ""}},
      {"x::y", ':', {"x", "", "y"}},
      {"a,,b,", ',', {"a", "", "b", ""}},
      {",,a", ',', {"a"}},
      {",,,", ',', {}},
      {"", ',', {}},
      {"a b\n", ',', {"a b\n"}},  // a newline is an ordinary character here
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("line «") + c.line + "»");
    std::vector<char *> spt(8, nullptr);
    Text t1(c.line);
    int n = splitupx(t1.p(), spt.data(), 8, c.splitc);
    EXPECT_EQ(collect(spt.data(), n), c.fields);
    freeup(spt.data(), n);

    Text t2(c.line);
    // Empty fields need only their terminator, so "x::y" takes 2 + 1 + 2 = 5 bytes, exactly its
    // length plus one.
    std::vector<char> big(std::strlen(c.line) + 1);
    n = splitupxbuff(t2.p(), spt.data(), 8, c.splitc, big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(collect(spt.data(), n), c.fields);
  }
}

// Unlike the word splitters, which stop at the limit, the field splitters end the program when a
// third field meets two slots. The buffer limits are tight too: "x:y:z" needs 6 bytes and is
// offered 5, while "ab cd" fails with 5 and fits in 6.
TEST(SplittersDeath, OverflowAndShortBuffers) {
  char *spt[4];
  char line[] = "x:y:z";
  char big[16];
  EXPECT_FATAL(splitupx(line, spt, 2, ':'), "overflow\n");
  EXPECT_FATAL(splitupxbuff(line, spt, 2, ':', big, 16), "overflow\n");
  EXPECT_FATAL(splitupxbuff(line, spt, 4, ':', big, 5), "(splitupxbuff) overflow\n");
  char words[] = "ab cd";
  EXPECT_FATAL(splitupwxbuff(words, spt, 4, big, 5), "(splitupwxbuff) overflow\n");
  EXPECT_EQ(splitupwxbuff(words, spt, 4, big, 6), 2);
  EXPECT_STREQ(spt[1], "cd");
}

// The result counts the parts, and an empty part after the separator does not count: "key=" gives
// 1 and leaves the second pointer null. An empty part before it does count, so "=value" gives 2.
TEST(Split1, SplitsAtTheFirstSeparatorOnly) {
  struct Case {
    const char *line;
    int result;
    const char *first;
    const char *second;  // null for no second part
  };
  const Case cases[] = {
      {"key=value", 2, "key", "value"},
      {"key=", 1, "key", nullptr},
      {"=value", 2, "", "value"},
      {"key", 1, "key", nullptr},
      {"a=b=c", 2, "a", "b=c"},
      {"", 1, "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    char *strpt[2] = {nullptr, nullptr};
    Text t(c.line);
    EXPECT_EQ(split1(t.p(), strpt, '='), c.result);
    EXPECT_STREQ(strpt[0], c.first);
    if (c.second == nullptr) {
      EXPECT_EQ(strpt[1], nullptr);
    } else {
      EXPECT_STREQ(strpt[1], c.second);
    }
    // Passing both slots is fine even when the second is null, because freeup passes over null
    // entries.
    freeup(strpt, 2);
  }
}

TEST(Split1, WorksOnLinesBeyondTenThousandCharacters) {
  // Each part alone is longer than ten thousand characters, so both copies are tested for length
  // as well as the whole line of 27001.
  const std::string left(12000, 'k'), right(15000, 'v');
  Text t(left + "=" + right);
  char *strpt[2] = {nullptr, nullptr};
  EXPECT_EQ(split1(t.p(), strpt, '='), 2);
  EXPECT_EQ(std::string(strpt[0]), left);
  EXPECT_EQ(std::string(strpt[1]), right);
  freeup(strpt, 2);
}

// The result is 2 for a word with more text behind it, 1 for a word alone and 0 for a blank line.
// The rest starts at the next word and keeps its trailing white space, as in "b \n", but white
// space alone leaves it empty.
TEST(FirstWord, TakesTheFirstWordAndTheRest) {
  struct Case {
    const char *line;
    int result;
    const char *word;
    const char *rest;
  };
  const Case cases[] = {
      {"  first second third\n", 2, "first", "second third\n"},
      {"word", 1, "word", ""},
      {"word \n", 1, "word", ""},
      {"word\n", 1, "word", ""},
      {"   ", 0, "", ""},
      {"", 0, "", ""},
      {"a  b \n", 2, "a", "b \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Text t(c.line);
    // The filler shows that both outputs are set to empty strings even when the result is 0.
    char word[64] = "junk", rest[64] = "junk";
    EXPECT_EQ(first_word(t.p(), word, rest), c.result);
    EXPECT_STREQ(word, c.word);
    EXPECT_STREQ(rest, c.rest);
  }
}

// Passing line as both input and rest lets a loop eat a text word by word: "two three", then
// "three", then an empty string, on which the fourth call returns 0 and ends the loop.
TEST(FirstWord, RestMayOverwriteTheInput) {
  char line[64] = "one two three";
  char word[64];
  std::vector<std::string> got;
  while (first_word(line, word, line) > 0) got.push_back(word);
  EXPECT_EQ(got, (Words{"one", "two", "three"}));
}

// The scanners return a pointer into the text they are given, or null when nothing matches; a
// match on the first character returns the text itself. Only a null argument to fnwhite is fatal.
TEST(Scanners, FindWhitespaceTabsAndWords) {
  char s[] = "ab\tc d";
  EXPECT_EQ(fwhite(s), s + 2);
  EXPECT_EQ(ftab(s), s + 2);
  char t[] = "  x y";
  EXPECT_EQ(fnwhite(t), t + 2);
  EXPECT_EQ(fwhite(t), t);
  EXPECT_EQ(ftab(t), nullptr);
  char none[] = "word";
  EXPECT_EQ(fwhite(none), nullptr);
  char blank[] = " \t\n";
  EXPECT_EQ(fnwhite(blank), nullptr);
  char empty[] = "";
  EXPECT_EQ(fnwhite(empty), nullptr);
  EXPECT_FATAL(fnwhite(nullptr), "fnwhite: logic bug\n");
}

// Offsets refer to the original text, whatever its case, and an empty pattern matches at the
// start, as with strstr.
TEST(Strstrx, IgnoresCase) {
  char s1[] = "Hello World";
  char world[] = "WORLD", lo[] = "lo w", absent[] = "worlds", empty[] = "";
  EXPECT_EQ(strstrx(s1, world), s1 + 6);
  EXPECT_EQ(strstrx(s1, lo), s1 + 3);
  EXPECT_EQ(strstrx(s1, absent), nullptr);
  EXPECT_EQ(strstrx(s1, empty), s1);
}

TEST(Lastff, PartAfterTheLastSlash) {
  char a[] = "/tmp/data/file.txt", b[] = "file.txt", c[] = "dir/";
  EXPECT_STREQ(lastff(a), "file.txt");
  EXPECT_EQ(lastff(b), b);
  // The slash is the fourth character of "dir/", so the result points at the terminator and reads
  // as an empty string, not null.
  EXPECT_EQ(lastff(c), c + 4);
  EXPECT_STREQ(lastff(c), "");
}

// A null entry does not stop freeup: the "c" behind it is released as well. Because entries are
// nulled, a second freestring on the same pointer does nothing.
TEST(Release, FreeupAndFreestringNullTheEntries) {
  char *spt[4] = {allocated("a"), nullptr, allocated("c"), nullptr};
  freeup(spt, 4);
  for (char *p : spt) EXPECT_EQ(p, nullptr);
  char *s = allocated("x");
  freestring(&s);
  EXPECT_EQ(s, nullptr);
  freestring(&s);
  EXPECT_EQ(s, nullptr);
}

// striptrail removes the whole run of the given character, while chomp takes off a single newline.
// Both edit in place, hence two copies of each input.
TEST(Trimming, StriptrailAndChomp) {
  struct Case {
    const char *in;
    const char *striptrail_dot;
    const char *chomped;
  };
  const Case cases[] = {
      {"a.b...", "a.b", "a.b..."},
      {"...", "", "..."},
      {"line\n", "line\n", "line"},
      {"line\n\n", "line\n\n", "line\n"},
      {"line", "line", "line"},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    Text a(c.in), b(c.in);
    striptrail(a.p(), '.');
    EXPECT_STREQ(a.p(), c.striptrail_dot);
    chomp(b.p());
    EXPECT_STREQ(b.p(), c.chomped);
  }
}

// The joiners overwrite out instead of appending to it, and a count of 0 leaves an empty string.
// Separators go between the pieces, with none at the end.
TEST(Joining, CatxCatxxCatxc) {
  char a[] = "a", b[] = "b", c[] = "c";
  char *spt[] = {a, b, c};
  char out[32] = "previous";
  catx(out, spt, 3);
  EXPECT_STREQ(out, "abc");
  catxx(out, spt, 3);
  EXPECT_STREQ(out, "a b c");
  catxc(out, spt, 3, ',');
  EXPECT_STREQ(out, "a,b,c");
  catxx(out, spt, 0);
  EXPECT_STREQ(out, "");
  // out is already empty at this point, so it is refilled; otherwise a catxc that wrote nothing
  // would pass the next check.
  std::strcpy(out, "previous");
  catxc(out, spt, 0, ',');
  EXPECT_STREQ(out, "");
  catx(out, spt, 1);
  EXPECT_STREQ(out, "a");
}

// substring returns the number of replacements and takes the address of the pointer, so s must be
// read again after the call.
TEST(Substring, ReplacesUntilNoneIsLeft) {
  char ab[] = "ab", x[] = "x";
  char *s = allocated("abcab");
  EXPECT_EQ(substring(&s, ab, x), 2);
  EXPECT_STREQ(s, "xcx");
  char q[] = "q";
  EXPECT_EQ(substring(&s, q, x), 0);
  EXPECT_STREQ(s, "xcx");
  // Text the replacement brings in is searched again: "aab" -> "ab" -> "b".
  char *t = allocated("aab");
  char b[] = "b";
  EXPECT_EQ(substring(&t, ab, b), 2);
  EXPECT_STREQ(t, "b");
  std::free(s);
  std::free(t);
}

// The limit is tested after a replacement is made, so the message shows the text as the 51st left
// it. Replacing a by aa never runs out of matches: each step adds one character, and 1 + 51 gives
// the 52 in the message.
TEST(Substring, FiftyReplacementsAndNoMore) {
  char a[] = "a", b[] = "b", aa[] = "aa";
  char *s = allocated(std::string(50, 'a').c_str());
  EXPECT_EQ(substring(&s, a, b), 50);
  EXPECT_EQ(std::string(s), std::string(50, 'b'));
  std::free(s);

  char *t = allocated(std::string(51, 'a').c_str());
  EXPECT_FATAL(substring(&t, a, b), "bad string replacement\n " + std::string(51, 'b') + "\n");
  char *u = allocated("a");
  EXPECT_FATAL(substring(&u, a, aa), "bad string replacement\n " + std::string(52, 'a') + "\n");
  std::free(t);
  std::free(u);
}
