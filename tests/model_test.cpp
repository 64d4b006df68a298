// SPDX-License-Identifier: MIT
// Random inputs built from the pieces that matter, checked against a model
// of cardname written a different way: numbers are read by the standard
// library's own formatted extraction, everything else follows the documented
// token and diagnostic rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cardname_process.h"

namespace cardname_test {
inline namespace {

std::string diagnostic(const std::string& token)
{
    std::string shown;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte >= 0x20 && byte <= 0x7E ? c : '?';
    }
    return rejected(shownCut(shown));
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

struct Expected {
    std::string out;
    std::string err;
};

Expected model(const std::string& input)
{
    Expected expected{std::string(prompt), ""};
    std::size_t pos = 0;
    for (;;) {
        while (pos < input.size() && isSpace(input[pos])) {
            ++pos;
        }
        if (pos == input.size()) {
            return expected;
        }
        const std::string rest = input.substr(pos);
        std::istringstream in(rest);
        int value = 0;
        in >> std::noskipws >> value;
        const bool outOfIntRange = in.fail() && (value == INT_MAX || value == INT_MIN);
        if (!in.fail() || outOfIntRange) {
            in.clear();
            const auto consumed = static_cast<std::size_t>(in.tellg());
            if (!outOfIntRange && value >= 1 && value <= 52) {
                expected.out += cardName(value) + "\n";
            } else {
                expected.err += diagnostic(rest.substr(0, consumed));
            }
            pos += consumed;
        } else {
            std::size_t end = pos;
            while (end < input.size() && !isSpace(input[end])) {
                ++end;
            }
            expected.err += diagnostic(input.substr(pos, end - pos));
            pos = end;
        }
        expected.out += prompt;
    }
}

const char whiteSpace[] = {' ', '\t', '\n', '\v', '\f', '\r'};

struct Generated {
    std::string input;
    // IDs that stand between white space and so must be named, in order.
    std::vector<int> mustName;
};

class Generator {
    static constexpr int wordsUpTo = static_cast<int>(echoLimit) + 8;

public:
    explicit Generator(unsigned seed) : random_(seed) {}

    Generated next()
    {
        Generated generated;
        const int pieces = pick(1, 30);
        bool spaceBefore = true;
        int pendingID = 0;  // an ID with white space before it, or 0
        for (int i = 0; i < pieces; ++i) {
            int id = 0;
            const std::string text = piece(id);
            if (pendingID != 0 && spaceBefore) {
                generated.mustName.push_back(pendingID);
            }
            pendingID = spaceBefore ? id : 0;
            generated.input += text;
            spaceBefore = pick(0, 4) != 0;
            if (spaceBefore) {
                generated.input +=
                    pick(0, 5) == 0 ? std::string("\r\n") : std::string(1, whiteSpace[pick(0, 5)]);
            }
        }
        if (pendingID != 0) {
            generated.mustName.push_back(pendingID);
        }
        return generated;
    }

    // The input cut at random places into pieces, each to be sent as a
    // read of its own.
    std::vector<std::string> cut(const std::string& input)
    {
        std::vector<std::size_t> cuts = {0, input.size()};
        const int more = pick(1, 5);
        for (int i = 0; i < more && !input.empty(); ++i) {
            cuts.push_back(static_cast<std::size_t>(pick(0, static_cast<int>(input.size()))));
        }
        std::sort(cuts.begin(), cuts.end());
        std::vector<std::string> pieces;
        for (std::size_t i = 1; i < cuts.size(); ++i) {
            if (cuts[i] > cuts[i - 1]) {
                pieces.push_back(input.substr(cuts[i - 1], cuts[i] - cuts[i - 1]));
            }
        }
        return pieces;
    }

private:
    int pick(int low, int high)
    {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }

    // A piece of input; id is set when the piece is a card ID by itself.
    std::string piece(int& id)
    {
        // Where the number and token rules have their edges.
        static const std::vector<std::string> edges = {
            // zero, just past the deck, and signs alone or doubled
            "0", "53", "-0", "+", "-", "++5", "--5", "+-3",
            // the ends of the 32-bit range and beyond
            "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999999999999",
            // words, and numbers glued to words
            "abc", "x", "seven", ".5", "12abc", "7x", "1e5", "0x1A"};
        switch (pick(0, 7)) {
            case 0:
            case 1:
                id = pick(1, 52);
                return std::to_string(id);
            case 2:
                id = pick(1, 52);
                return std::string(pick(0, 1) != 0 ? "+" : "")
                    .append(static_cast<std::size_t>(pick(1, 40)), '0')
                    .append(std::to_string(id));
            case 3:
                return std::to_string(pick(-100000, 0));
            case 4:
                return std::to_string(pick(53, 100000));
            case 5:
                return std::string(1, static_cast<char>(pick(0, 255)));
            case 6:
                // Words of every length up to past the most a diagnostic
                // shows.
                return std::string(static_cast<std::size_t>(pick(1, wordsUpTo)),
                                   static_cast<char>(pick('a', 'z')));
            default:
                return edges[static_cast<std::size_t>(pick(0, static_cast<int>(edges.size()) - 1))];
        }
    }

    std::mt19937 random_;
};

// The card lines of a run's standard output, in order.
std::vector<std::string> cardLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while ((pos = out.find(prompt, pos)) != std::string::npos) {
        pos += prompt.size();
        const std::size_t end = out.find('\n', pos);
        if (end != std::string::npos && out.compare(pos, prompt.size(), prompt) != 0) {
            lines.push_back(out.substr(pos, end - pos));
            pos = end + 1;
        }
    }
    return lines;
}

// True when out names the cards with these IDs in this order, whatever else
// it names around them.
bool namesInOrder(const std::vector<int>& ids, const std::string& out)
{
    const std::vector<std::string> lines = cardLines(out);
    std::size_t next = 0;
    for (const int id : ids) {
        const std::string name = cardName(id);
        while (next < lines.size() && lines[next] != name) {
            ++next;
        }
        if (next == lines.size()) {
            return false;
        }
        ++next;
    }
    return true;
}

// Every short form of a card ID, one digit or two ("01" to "52"), followed
// by the white-space byte given, and its neighbours that are not card IDs
// or are longer.
std::vector<std::string> shortFormsFollowedBy(char blank)
{
    std::vector<std::string> tokens;
    for (int id = 1; id <= 52; ++id) {
        std::string form = std::to_string(id);
        form += blank;
        tokens.push_back(form);
        if (id < 10) {
            tokens.push_back(form.insert(0, 1, '0'));
        }
    }
    for (const char* neighbour : {"0", "00", "53", "99", "000", "007", "052", "520", "+5", "-5"}) {
        tokens.push_back(neighbour + std::string(1, blank));
    }
    return tokens;
}

// A digit, and a two-digit form, followed by each byte that is not white
// space, and a line end.
std::vector<std::string> formsFollowedByEveryOtherByte()
{
    std::vector<std::string> tokens;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (!isSpace(c)) {
            tokens.push_back(std::string("1") + c + "\n");
            tokens.push_back(std::string("52") + c + "\n");
        }
    }
    return tokens;
}

void expectTheModel(const std::string& input, const RunResult& result)
{
    const Expected expected = model(input);
    EXPECT_TRUE(ranAs(result, {.out = expected.out, .err = expected.err}));
}

TEST(Model, ShortFormsAndTheirNeighboursMatchTheModel)
{
    std::string input;
    for (const char blank : whiteSpace) {
        for (const std::string& token : shortFormsFollowedBy(blank)) {
            input += token;
        }
    }
    for (const std::string& token : formsFollowedByEveryOtherByte()) {
        input += token;
    }
    expectTheModel(input, runCardname(input));
}

// Each form and neighbour cut at each of its bytes, every piece a read of
// its own, after a longer read: so a read ends inside every form and just
// after it, and the bytes past the end of what was read are stale ones
// from the read before.
TEST(Model, ShortFormsCutByShortReadsMatchTheModel)
{
    std::vector<std::string> tokens = shortFormsFollowedBy('\n');
    for (const std::string& token : formsFollowedByEveryOtherByte()) {
        tokens.push_back(token);
    }
    const std::string longerRead = "7 8\t9\n10 ";
    std::vector<std::string> pieces;
    std::string input;
    for (const std::string& token : tokens) {
        for (std::size_t cut = 1; cut < token.size(); ++cut) {
            for (const std::string& piece : {longerRead, token.substr(0, cut), token.substr(cut)}) {
                pieces.push_back(piece);
                input += piece;
            }
        }
    }
    expectTheModel(input, runInPieces(pieces));
}

// Every pair of bytes, all 65536, where the fast path reads a key, with
// both bytes in one read: at the start of a token, and inside a run of
// white space, after a pair of blanks. The input comes from a file, so
// that every read but the last is a whole input block and the test knows
// where each read ends. The pairs are dealt out by their first byte, in
// shares that run side by side.
constexpr int pairShares = 8;

// An input laid out in whole reads, and what the model says of it: the
// input is made of pieces each of which starts or ends with white space,
// so that no token runs from one into the next and the model of the whole
// is the models of the pieces in turn.
class ReadsOfPairs {
public:
    void add(const std::string& piece)
    {
        const Expected answered = model(piece);
        input_ += piece;
        expected_.out += answered.out.substr(prompt.size());
        expected_.err += answered.err;
    }
    std::size_t roomInRead() const
    {
        return inputBlockSize - input_.size() % inputBlockSize;
    }
    // Blanks up to the end of the read.
    void endRead()
    {
        add(std::string(roomInRead(), ' '));
    }
    void expectTheModel() const
    {
        const TemporaryFile file(input_);
        const RunResult result = runCardname("", {.in = {.path = file.path()}});
        EXPECT_TRUE(ranAs(result, {.out = expected_.out, .err = expected_.err}));
    }

private:
    std::string input_;
    Expected expected_{std::string(prompt), ""};
};

// The pairs of one share, in order.
std::vector<std::string> pairsOfShare(int share)
{
    constexpr int firstBytesPerShare = 256 / pairShares;
    std::vector<std::string> pairs;
    for (int first = share * firstBytesPerShare; first < (share + 1) * firstBytesPerShare;
         ++first) {
        for (int second = 0; second < 256; ++second) {
            pairs.push_back({static_cast<char>(first), static_cast<char>(second)});
        }
    }
    return pairs;
}

// Each read starts with a token that the general reader takes, 7 here,
// and from its end on the fast path runs, over pieces each made of the
// bytes given and a pair, which bring it to the pair; the next piece, or
// the blanks that end the read, end the pair's token.
constexpr std::string_view leadToken = "7";
constexpr std::size_t blankAfterLastPair = 1;

std::size_t packedPiece(std::string_view beforePair)
{
    return beforePair.size() + 2;
}

bool fitsInARead(std::string_view beforePair)
{
    return leadToken.size() + packedPiece(beforePair) + blankAfterLastPair <= inputBlockSize;
}

ReadsOfPairs packedReads(const std::vector<std::string>& pairs, std::string_view beforePair)
{
    ReadsOfPairs reads;
    for (std::size_t next = 0; next < pairs.size();) {
        reads.add(std::string(leadToken));
        while (next < pairs.size() &&
               reads.roomInRead() >= packedPiece(beforePair) + blankAfterLastPair) {
            reads.add(std::string(beforePair) + pairs[next++]);
        }
        reads.endRead();
    }
    return reads;
}

class KeyPairsAgainstTheModel : public testing::TestWithParam<int> {};

// "\n7\n" brings the fast path to the pair just after it has answered
// "7\n". Where a read is too small for that, each pair follows a read that
// ends in a number, 7, whose end the general reader finds at the first
// byte of the next read; from there the fast path reads the pair at once
// where it starts with white space, and after a line end where it does
// not.
TEST_P(KeyPairsAgainstTheModel, MatchTheModelAtATokensStart)
{
    constexpr std::string_view afterAnAnswer = "\n7\n";
    const std::vector<std::string> pairs = pairsOfShare(GetParam());
    if (fitsInARead(afterAnAnswer)) {
        packedReads(pairs, afterAnAnswer).expectTheModel();
        return;
    }
    ReadsOfPairs reads;
    for (const std::string& pair : pairs) {
        std::string twoReads(inputBlockSize - 1, ' ');
        twoReads.append("7").append(isSpace(pair[0]) ? "" : "\n").append(pair);
        reads.add(twoReads);
        reads.endRead();
    }
    reads.expectTheModel();
}

// After the pair of blanks in "\n7\n  ", the fast path reads the pair in
// its loop over white space.
TEST_P(KeyPairsAgainstTheModel, MatchTheModelInsideARunOfWhiteSpace)
{
    constexpr std::string_view afterTwoBlanks = "\n7\n  ";
    if (!fitsInARead(afterTwoBlanks)) {
        GTEST_SKIP() << "an input block of " << inputBlockSize
                     << " bytes holds no pair of blanks and a pair after it";
    }
    packedReads(pairsOfShare(GetParam()), afterTwoBlanks).expectTheModel();
}

INSTANTIATE_TEST_SUITE_P(Shares, KeyPairsAgainstTheModel, testing::Range(0, pairShares));

unsigned seedFromEnvironment()
{
    const char* seed = std::getenv("CARDNAME_TEST_SEED");
    return seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261220U;
}

// How many random inputs to try in all: CARDNAME_TEST_MODEL_CASES where
// that is set, as for a slow emulator, else 2000.
int casesFromEnvironment()
{
    const char* cases = std::getenv("CARDNAME_TEST_MODEL_CASES");
    return cases != nullptr ? static_cast<int>(std::strtol(cases, nullptr, 10)) : 2000;
}

// The random inputs are dealt out in shares, each a test of its own with a
// generator of its own, so that they run side by side.
constexpr int modelShares = 8;

class RandomInputsAgainstTheModel : public testing::TestWithParam<int> {};

// Every other input is sent whole, the rest in random pieces, a read each,
// so that reads end anywhere in a token, after longer reads.
TEST_P(RandomInputsAgainstTheModel, MatchTheModel)
{
    const int share = GetParam();
    const unsigned seed = seedFromEnvironment() + static_cast<unsigned>(share);
    const int all = casesFromEnvironment();
    ASSERT_GT(all, 0) << "CARDNAME_TEST_MODEL_CASES must be a positive number";
    const int cases = all / modelShares + (share < all % modelShares ? 1 : 0);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with CARDNAME_TEST_SEED=" +
                 std::to_string(seed - static_cast<unsigned>(share)) + ")");
    Generator generator(seed);
    for (int run = 0; run < cases; ++run) {
        const Generated generated = generator.next();
        const bool whole = run % 2 == 0;
        const std::vector<std::string> pieces =
            whole ? std::vector<std::string>{generated.input} : generator.cut(generated.input);
        std::string shown;
        for (const std::string& piece : pieces) {
            shown.append(shown.empty() ? "" : " ").append(inQuotes(piece));
        }
        SCOPED_TRACE("case " + std::to_string(run) + ", input " + shown);
        const Expected expected = model(generated.input);
        const RunResult result = whole ? runCardname(generated.input) : runInPieces(pieces);
        ASSERT_FALSE(result.timedOut);
        // Checked against the generator first, so that a model that agrees
        // with a wrong program still fails.
        ASSERT_TRUE(namesInOrder(generated.mustName, result.out));
        ASSERT_TRUE(ranAs(result, {.out = expected.out, .err = expected.err}));
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, RandomInputsAgainstTheModel, testing::Range(0, modelShares));

}  // namespace
}  // namespace cardname_test
