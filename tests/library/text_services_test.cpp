// The library's text services: the host's path to UTF-16, and the name
// comparisons of the codec and input searches.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/multibyte_to_wide.h"
#include "platform/wide_string.h"

namespace {

using asfw::CP_ACP;

// Runs a test in one LC_CTYPE locale and puts the "C" locale back after it.
class LocaleScope {
public:
    // setlocale returns null for a locale the system lacks and then leaves the current one in
    // place. active_ records this, so a test has to check active() before it relies on the locale.
    explicit LocaleScope(const char* name) : active_(std::setlocale(LC_CTYPE, name) != nullptr) {}
    // Goes back to "C", not to the locale that was set before, so scopes must not be nested: the
    // end of an inner one would also end the outer one's locale.
    ~LocaleScope() { std::setlocale(LC_CTYPE, "C"); }
    // A copy would reset the locale when it is destroyed, while the first scope is still in use.
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
    bool active() const { return active_; }

private:
    bool active_;
};

// The units written for `input` (its bytes, none implied), or nothing when the
// conversion gives 0.
std::optional<std::u16string> convert(const std::string& input, int capacity = 64) {
    // The buffer starts out full of 0xFFFF units and is cut to the returned count below, so a
    // count that is too high shows up as extra units in the comparison.
    std::u16string output(static_cast<std::size_t>(capacity), u'\xFFFF');
    // The length is passed explicitly, so no terminator is converted and the count covers the text
    // alone. An empty string would pass length 0, which the function refuses, and would come back
    // as nothing.
    const int written =
        asfw::MultiByteToWideChar(CP_ACP, 0, input.data(), static_cast<int>(input.size()), output.data(), capacity);
    if (written == 0) {
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(written));
    return output;
}

// One row: the bytes to convert and the UTF-16 units expected, or nullopt where the conversion has
// to be refused.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::optional<std::u16string> units;
};
// gtest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of its raw contents.
void PrintTo(const Utf8Case& row, std::ostream* out) { *out << row.name; }

class StrictUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(StrictUtf8Test, DecodesWellFormedInputAndRefusesTheRest) {
    // "C" and "POSIX" have to decode UTF-8 just as "C.UTF-8" does. The scope lives inside the loop
    // body, so each round returns to "C" before the next locale is set.
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        const LocaleScope scope(locale);
        // This stops the test, because the expectation below would otherwise run in whatever
        // locale was left in place.
        ASSERT_TRUE(scope.active()) << locale;
        EXPECT_EQ(convert(GetParam().bytes), GetParam().units) << "in the " << locale << " locale";
    }
}

// The rows sit on both sides of each limit of UTF-8. C2 80 is the lowest two-byte form, U+0080,
// while C0 80 spells a value that fits one byte and is refused. ED 9F BF is U+D7FF, and ED A0 80
// would be the surrogate U+D800. Code points above U+FFFF become a pair: U+1F3AC less 0x10000 is
// 0xF3AC, whose upper bits 0x3C give D83C and whose lower ten bits 0x3AC give DFAC.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StrictUtf8Test,
    ::testing::Values(
        Utf8Case{"Ascii", "path/out.wmv", u"path/out.wmv"}, Utf8Case{"LastOfOneByte", "\x7F", u"\x7F"},
        Utf8Case{"FirstOfTwoBytes", "\xC2\x80", u"\x80"}, Utf8Case{"LastOfTwoBytes", "\xDF\xBF", u"\x7FF"},
        Utf8Case{"FirstOfThreeBytes", "\xE0\xA0\x80", u"\x800"},
        Utf8Case{"BelowTheSurrogates", "\xED\x9F\xBF", u"\xD7FF"},
        Utf8Case{"AboveTheSurrogates", "\xEE\x80\x80", u"\xE000"},
        Utf8Case{"LastOfThreeBytes", "\xEF\xBF\xBF", u"\xFFFF"},
        Utf8Case{"FirstOfFourBytes", "\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
        Utf8Case{"LastCodePoint", "\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
        Utf8Case{"Mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC", std::u16string{u'a', 0xE9, 0x20AC, 0xD83C, 0xDFAC}},
        Utf8Case{"OverlongTwoBytes", "\xC0\x80", std::nullopt},
        Utf8Case{"OverlongTwoBytesHigh", "\xC1\xBF", std::nullopt},
        Utf8Case{"OverlongThreeBytes", "\xE0\x9F\xBF", std::nullopt},
        Utf8Case{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", std::nullopt},
        Utf8Case{"FirstSurrogate", "\xED\xA0\x80", std::nullopt},
        Utf8Case{"LastSurrogate", "\xED\xBF\xBF", std::nullopt},
        Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", std::nullopt},
        Utf8Case{"LeadByteTooHigh", "\xF5\x80\x80\x80", std::nullopt}, Utf8Case{"NeverInUtf8", "a\xFF", std::nullopt},
        Utf8Case{"StrayContinuation", "\x80", std::nullopt}, Utf8Case{"TruncatedTwo", "ab\xC3", std::nullopt},
        Utf8Case{"TruncatedThree", "\xE2\x82", std::nullopt}, Utf8Case{"TruncatedFour", "\xF0\x9F\x8E", std::nullopt},
        Utf8Case{"ContinuationMissing", "\xC3\x28", std::nullopt},
        Utf8Case{"ContinuationMissingInThree", "\xE2\x28\xA1", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Length -1 means that the source ends at its NUL, and the terminator is converted and counted:
// "abc" gives 4 and an empty text gives 1. The array starts out full of x, so a terminator that
// was not written would be noticed.
TEST(MultiByteToWideChar, WholeStringIncludesItsTerminator) {
    char16_t output[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "abc", -1, output, 8), 4);
    EXPECT_EQ(std::u16string(output, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "", -1, output, 8), 1);
    EXPECT_EQ(output[0], u'\0');
}

// With an explicit length the source is a plain run of bytes. The x left in output[3] shows that
// nothing was written past the three units, and a NUL inside the run is converted like any other
// byte.
TEST(MultiByteToWideChar, AGivenLengthAddsNoTerminatorAndKeepsEmbeddedNuls) {
    char16_t output[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "abc", 3, output, 8), 3);
    EXPECT_EQ(output[3], u'x');
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "a\0b", 3, output, 8), 3);
    EXPECT_EQ(std::u16string(output, 3), std::u16string(u"a\0b", 3));
}

// The size query counts UTF-16 units with the terminator, not bytes: the five bytes of the first
// text make four units plus one, and the four bytes of the second make a pair plus one. Malformed
// input gives 0 here too, so a caller can detect it before allocating.
TEST(MultiByteToWideChar, CapacityZeroAsksForTheSizeAndWritesNothing) {
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "caf\xC3\xA9", -1, nullptr, 0), 5);
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "\xF0\x9F\x8E\xAC", -1, nullptr, 0), 3);
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "\xC3", -1, nullptr, 0), 0);
}

struct CapacityCase {
    const char* name;
    const char* source;
    int capacity;
    int result;
};
void PrintTo(const CapacityCase& row, std::ostream* out) { *out << row.name; }

class CapacityTest : public ::testing::TestWithParam<CapacityCase> {};

// The source is read up to its NUL, so the terminator needs room as well. "abc" takes 4 units:
// capacity 4 returns 4 and capacity 3 returns 0, not a shortened count.
TEST_P(CapacityTest, ConvertsOnlyWhatFitsWhole) {
    char16_t output[8] = {};
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, GetParam().source, -1, output, GetParam().capacity),
              GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Fits, CapacityTest,
                         ::testing::Values(CapacityCase{"TextAndTerminatorFit", "abc", 4, 4},
                                           CapacityCase{"NoRoomForTheTerminator", "abc", 3, 0},
                                           CapacityCase{"PairAndTerminatorFit", "\xF0\x9F\x8E\xAC", 3, 3},
                                           // The pair does not fit with the terminator: nothing is cut in two.
                                           CapacityCase{"PairIsNotCutInTwo", "\xF0\x9F\x8E\xAC", 2, 0},
                                           CapacityCase{"EmptyTextNeedsOneUnit", "", 1, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

// Each call changes one argument of a call that would otherwise succeed, so a result of 0 can be
// put down to that argument alone.
TEST(MultiByteToWideChar, RefusesWhatWindowsRefuses) {
    char16_t output[8] = {};
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "abc", 0, output, 8), 0) << "empty source length";
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "abc", -2, output, 8), 0) << "source length below -1";
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, nullptr, -1, output, 8), 0) << "no source";
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 8), 0) << "no target";
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 0, "abc", -1, output, -1), 0) << "negative capacity";
    EXPECT_EQ(asfw::MultiByteToWideChar(CP_ACP, 1, "abc", -1, output, 8), 0) << "flags";
    EXPECT_EQ(asfw::MultiByteToWideChar(65001, 0, "abc", -1, output, 8), 0) << "another code page";
}

// A single-byte locale: the locale's own table decides. The build makes this
// locale when the system can (localedef); without it the test is skipped.
TEST(MultiByteToWideChar, ReadsTheLocalesOwnEncoding) {
    // The scope is built before the skip below, and its destructor runs on that path too, so "C"
    // is back for the next test either way.
    const LocaleScope scope("en_US.ISO-8859-15");
    if (!scope.active()) {
        const char* locales = std::getenv("LOCPATH");
        GTEST_SKIP() << "locale en_US.ISO-8859-15 not available (LOCPATH=" << (locales ? locales : "unset") << ")";
    }
    // 0xA4 is the euro sign here, not U+00A4; 0xE9 is e acute.
    EXPECT_EQ(convert("caf\xE9 \xA4"), std::u16string(u"caf\u00E9 \u20AC"));
    EXPECT_EQ(convert("\xC3\xA9"), std::u16string(u"\u00C3\u00A9")) << "UTF-8 bytes are two characters here";
}

TEST(MultiByteToWideChar, TheUtf8LocaleRefusesLatinBytes) {
    const LocaleScope scope("C.UTF-8");
    ASSERT_TRUE(scope.active());
    // In UTF-8, E9 opens a three-byte sequence, and here the text ends right after it. The same
    // byte is a whole letter in the single-byte locale of the test above.
    EXPECT_EQ(convert("caf\xE9"), std::nullopt);
}

struct Comparison {
    const char* name;
    const char16_t* first;
    const char16_t* second;
    int sign;
};
void PrintTo(const Comparison& row, std::ostream* out) { *out << row.name; }

// Reduces a comparison result to -1, 0 or 1, so that the tests depend on its sign and not on its
// size.
int sign(int value) { return (value > 0) - (value < 0); }

class LstrcmpWTest : public ::testing::TestWithParam<Comparison> {};

TEST_P(LstrcmpWTest, ComparesWholeAndCaseSensitive) {
    EXPECT_EQ(sign(asfw::lstrcmpW(GetParam().first, GetParam().second)), GetParam().sign);
}

// The order is that of the code units, not that of a language: V (0x56) sorts before v (0x76), and
// e acute (0xE9) after e (0x65). Null is accepted, equals null and sorts before the empty string.
INSTANTIATE_TEST_SUITE_P(
    Pairs, LstrcmpWTest,
    ::testing::Values(Comparison{"SameText", u"Video", u"Video", 0},
                      Comparison{"LetterCaseCounts", u"Video", u"video", -1},
                      Comparison{"ATrailingSpaceCounts", u"Video", u"Video ", -1},
                      Comparison{"LongerSortsAfter", u"Video2", u"Video", 1}, Comparison{"BothEmpty", u"", u"", 0},
                      Comparison{"ByCodeUnit", u"\u00E9", u"e", 1}, Comparison{"BothNull", nullptr, nullptr, 0},
                      Comparison{"NullBeforeEmpty", nullptr, u"", -1}, Comparison{"EmptyAfterNull", u"", nullptr, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// The length is in UTF-16 units, so U+1F3AC counts as 2, and null counts as 0 just like an empty
// string.
TEST(LstrlenW, CountsUnitsWithoutTheTerminator) {
    EXPECT_EQ(asfw::lstrlenW(nullptr), 0);
    EXPECT_EQ(asfw::lstrlenW(u""), 0);
    EXPECT_EQ(asfw::lstrlenW(u"Windows Media Audio 9.2"), 23);
    EXPECT_EQ(asfw::lstrlenW(u"\U0001F3AC"), 2);
}

struct PrefixComparison {
    const char* name;
    const char16_t* first;
    const char16_t* second;
    int count;
    int sign;
};
void PrintTo(const PrefixComparison& row, std::ostream* out) { *out << row.name; }

class StrCmpNIWTest : public ::testing::TestWithParam<PrefixComparison> {};

TEST_P(StrCmpNIWTest, ComparesLeadingUnitsIgnoringCase) {
    const PrefixComparison& row = GetParam();
    EXPECT_EQ(sign(asfw::StrCmpNIW(row.first, row.second, row.count)), row.sign);
    // Swapping the arguments has to turn the sign round. This would expose case folding applied to
    // one side only, or a null check made for one argument only.
    EXPECT_EQ(sign(asfw::StrCmpNIW(row.second, row.first, row.count)), -row.sign) << "the other way round";
}

// 21 is the length of "Windows Media Audio 9", so the ".2" that follows is not looked at, and
// "Windows Media Audio 10" differs at unit 21, where 1 meets 9. Comparison ends early at a shared
// terminator, and a count of zero or less gives 0. Folding must not simply add 0x20: that would
// turn the multiplication sign D7 into the division sign F7 and [ into {.
INSTANTIATE_TEST_SUITE_P(
    Pairs, StrCmpNIWTest,
    ::testing::Values(
        PrefixComparison{"CodecNameAgainstTheUpperCasePrefix", u"Windows Media Audio 9.2", u"WINDOWS MEDIA AUDIO 9", 21,
                         0},
        PrefixComparison{"DigitsDiffer", u"Windows Media Audio 10", u"Windows Media Audio 9", 21, -1},
        PrefixComparison{"EqualWithinTheCount", u"abc", u"abd", 2, 0},
        PrefixComparison{"DifferAtTheLastCounted", u"abc", u"abd", 3, -1},
        PrefixComparison{"StopsAtTheTerminator", u"ab", u"AB", 10, 0},
        PrefixComparison{"ShorterSortsFirst", u"ab", u"abc", 3, -1}, PrefixComparison{"CountZero", u"x", u"y", 0, 0},
        PrefixComparison{"CountNegative", u"x", u"y", -1, 0},
        // Latin-1 letters fold too; the multiplication sign is no letter.
        PrefixComparison{"Latin1LettersFold", u"\u00C9COLE \u00DE\u00C0", u"\u00E9cole \u00FE\u00E0", 8, 0},
        PrefixComparison{"MultiplicationSignIsNoLetter", u"\u00D7", u"\u00F7", 1, -1},
        PrefixComparison{"BracketIsNoLetter", u"[", u"{", 1, -1}, PrefixComparison{"BothNull", nullptr, nullptr, 3, 0},
        PrefixComparison{"NullSortsFirst", nullptr, u"a", 3, -1}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
