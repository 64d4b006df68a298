// SPDX-License-Identifier: MIT
// cardname: names the cards of a standard 52-card deck.
//
// Asks for card IDs from 1 to 52 on standard input and writes the name of
// each card ("Ace of Spades") on a line of its own, until input ends.
// IDs 1 to 13 are the Spades, 14 to 26 the Hearts, 27 to 39 the Diamonds and
// 40 to 52 the Clubs; within a suit the ranks run Ace, 2 to 10, Jack, Queen,
// King.

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view prompt = "Enter a card ID from 1 to 52: ";
constexpr int firstCardID = 1;
constexpr int lastCardID = 52;

// Input and output move in blocks, so that batch use costs one system call
// per block rather than one per card. Both sizes are set here alone: the
// build reads them from these lines for the tests, and may shrink the input
// block for testing (CARDNAME_INPUT_BLOCK_SIZE), so that tokens cross its
// end everywhere.
#ifndef CARDNAME_INPUT_BLOCK_SIZE
#define CARDNAME_INPUT_BLOCK_SIZE 131072
#endif
constexpr std::size_t inputBlockSize = CARDNAME_INPUT_BLOCK_SIZE;
constexpr std::size_t outputBlockSize = 131072;

// A line of text made from parts in a fixed array, as every line the program
// writes is. A part that does not fit is cut; room kept free for the parts
// after it is left alone.
template <std::size_t capacity>
struct Line {
    std::array<char, capacity> bytes{};
    std::size_t length = 0;

    constexpr Line& append(std::string_view part, std::size_t keepFree = 0)
    {
        for (const char c : part) {
            // Tested apart, so that the compiler sees the index in range and
            // drops the C++ library's bounds check under _GLIBCXX_ASSERTIONS.
            if (length >= capacity || capacity - length <= keepFree) {
                break;
            }
            bytes[length++] = c;
        }
        return *this;
    }

    constexpr std::string_view text() const
    {
        return {bytes.data(), length};
    }
};

// Every card's answer: its name on a line of its own and the prompt for
// the next ID, "Ace of Spades\nEnter a card ID from 1 to 52: ", made from
// the two tables when the program is compiled, so that answering a card is
// a single copy. Each answer starts a slot of the type given.
template <typename Slot>
constexpr auto makeCardAnswers()
{
    constexpr std::array<std::string_view, 4> cardSuits{"Spades", "Hearts", "Diamonds", "Clubs"};
    constexpr std::array<std::string_view, 13> cardRanks{
        "Ace", "2", "3", "4", "5", "6", "7", "8", "9", "10", "Jack", "Queen", "King"};
    std::array<Slot, cardSuits.size() * cardRanks.size()> answers{};
    const int ranksPerSuit = static_cast<int>(cardRanks.size());
    for (int cardIndex = 0; cardIndex < static_cast<int>(answers.size()); ++cardIndex) {
        const int thisRank = cardIndex % ranksPerSuit;
        const int thisSuit = cardIndex / ranksPerSuit;
        Slot& answer = answers[static_cast<std::size_t>(cardIndex)];
        answer.append(cardRanks[static_cast<std::size_t>(thisRank)]).append(" of ");
        answer.append(cardSuits[static_cast<std::size_t>(thisSuit)]).append("\n");
        answer.append(prompt);
    }
    return answers;
}

// The longest answer's length, Queen of Diamonds and the prompt, measured
// in slots too wide to cut any.
constexpr std::size_t measuringWidth = 64;
constexpr std::size_t answerWidth = [] {
    std::size_t longest = 0;
    for (const auto& answer : makeCardAnswers<Line<measuringWidth>>()) {
        longest = std::max(longest, answer.length);
    }
    return longest;
}();
static_assert(answerWidth < measuringWidth, "no answer was cut while measuring");

// A card's answer slot, as wide as the longest answer. A slot a power of
// two apart from the next is found by a shift rather than a multiplication.
struct alignas(64) CardAnswer : Line<answerWidth> {};

// Room past the block for the longest text written at once, a card's
// answer slot, so that a block is written only once it is whole, and what
// ran past its end is carried over to the next.
constexpr std::size_t outputSlack = answerWidth;
static_assert(prompt.size() <= outputSlack);
static_assert(outputSlack <= outputBlockSize, "what is carried over never overlaps the block");

std::array<char, outputBlockSize + outputSlack> outputBuffer;
char* outputNext = outputBuffer.data();

// What was read is followed by readEndMark, the end mark, a byte that is
// neither white space nor a digit, so that the loop over white space and
// the fast path stop at the end of what was read without a test of their
// own; refillInput puts it there, in room of its own past a full block.
constexpr char readEndMark = '\0';
constexpr std::size_t readEndMarkRoom = 1;
// The fast path reads a key, two bytes, at a time: a key that starts at the
// end mark reads the bytes after it too, whose value never counts, and the
// buffer has room for them past the end mark's.
using Key = std::uint16_t;
constexpr std::size_t keyOverhang = sizeof(Key) - 1;
std::array<char, inputBlockSize + readEndMarkRoom + keyOverhang> inputBuffer{readEndMark};
const char* inputNext = inputBuffer.data();
const char* inputEnd = inputBuffer.data();
bool inputEnded = false;

// The most of a rejected token that a diagnostic shows. The build reads it
// from this line for the manual page and the tests.
constexpr std::size_t echoLimit = 32;

// The head of the token being read, as a diagnostic shows it, and the
// token's length, so that a token of any length takes the same memory. The
// general reader adds each byte as it consumes it; what the fast path
// accepts is never rejected, so it adds nothing.
struct TokenEcho {
    std::array<char, echoLimit> head;
    std::size_t length = 0;  // of the whole token so far
};
TokenEcho tokenEcho;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Whoever started the program may have left a descriptor non-blocking; then
// read and write answer EAGAIN instead of waiting, and the wait is done here.
// Returns 0, or the errno of the poll that failed.
int waitUntilReady(int fd, short events)
{
    pollfd ready{fd, events, 0};
    while (poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Returns 0, or the errno of the write that failed. A write that moves
// nothing and reports no error would never finish, so it counts as a full
// device.
int writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written == 0) {
            return ENOSPC;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!wouldBlock(errno)) {
            return errno;
        }
        if (const int error = waitUntilReady(fd, POLLOUT); error != 0) {
            return error;
        }
    }
    return 0;
}

// Set once a diagnostic could not be written. Standard error is the last
// place left to report anything, so the loss is told by the exit status
// alone, once input ends: the answers on standard output go on meanwhile.
bool diagnosticLost = false;

void writeDiagnostic(std::string_view line)
{
    if (writeAll(STDERR_FILENO, line.data(), line.size()) != 0) {
        diagnosticLost = true;
    }
}

// Reports a failed read or write in one line, written at once so that it
// is not split by other output, and ends the program.
[[noreturn]] void failOn(std::string_view what, int error)
{
    constexpr std::size_t lineEnd = 1;  // kept free however long the reason
    Line<256> line;
    line.append("cardname: cannot ", lineEnd).append(what, lineEnd).append(": ", lineEnd);
    line.append(std::strerror(error), lineEnd).append("\n");
    writeDiagnostic(line.text());
    std::exit(EXIT_FAILURE);
}

// When standard output is a terminal, the open prompt line is ended, so that
// what comes next, the shell's prompt or a failure's message, starts on a
// fresh line; a pipe or file keeps exactly what was written.
void endLineAtTerminal()
{
    if (isatty(STDOUT_FILENO) == 1) {
        *outputNext++ = '\n';  // the room past the block holds it
    }
}

std::size_t outputUsed()
{
    return static_cast<std::size_t>(outputNext - outputBuffer.data());
}

void writeStdout(std::size_t size)
{
    if (const int error = writeAll(STDOUT_FILENO, outputBuffer.data(), size); error != 0) {
        failOn("write standard output", error);
    }
}

// Writes all that the buffer holds.
void flushOutput()
{
    if (outputUsed() != 0) {
        writeStdout(outputUsed());
        outputNext = outputBuffer.data();
    }
}

// Writes the first block once it is whole and carries the rest over, so
// that less than a block is held after every text added.
void writeWholeBlock()
{
    if (outputNext < outputBuffer.data() + outputBlockSize) {
        return;
    }
    writeStdout(outputBlockSize);
    const std::size_t carried = outputUsed() - outputBlockSize;
    // All the room past the block is copied, a size known when compiling,
    // so that the copy is a few moves and no call that _FORTIFY_SOURCE
    // would check; what lies past the carried bytes is overwritten later.
    std::memcpy(outputBuffer.data(), outputBuffer.data() + outputBlockSize, outputSlack);
    outputNext = outputBuffer.data() + carried;
}

// The prompt fits in the room kept past the block. Its size, known when
// compiling, makes the copy a few moves rather than a call into the C
// library.
void writePrompt()
{
    std::memcpy(outputNext, prompt.data(), prompt.size());
    outputNext += prompt.size();
    writeWholeBlock();
}

// True unless input is known to be waiting. A failed poll counts as "may
// block", since flushing early is always safe.
bool inputMayBlock()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) != 1;
}

// Reads what standard input has into inputBuffer, waiting for it if the
// descriptor is non-blocking; ends the program if the read fails.
ssize_t readInput()
{
    for (;;) {
        const ssize_t received = read(STDIN_FILENO, inputBuffer.data(), inputBlockSize);
        if (received >= 0) {
            return received;
        }
        int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (wouldBlock(error)) {
            // Waiting now, so whoever drives the program must have every answer.
            flushOutput();
            error = waitUntilReady(STDIN_FILENO, POLLIN);
            if (error == 0) {
                continue;
            }
        }
        endLineAtTerminal();
        flushOutput();
        failOn("read standard input", error);
    }
}

// Whoever drives the program sees every answer before it waits for more
// input; while input is already waiting, answers collect into full blocks.
bool refillInput()
{
    if (inputEnded) {
        return false;
    }
    if (inputMayBlock()) {
        flushOutput();
    }
    const ssize_t received = readInput();
    if (received == 0) {
        inputEnded = true;
        return false;
    }
    // Marked through a pointer: read gives no more than was asked for,
    // which the C++ library's bounds check under _GLIBCXX_ASSERTIONS cannot
    // know, and would then need the C++ library for its report.
    char* const end = inputBuffer.data() + received;
    *end = readEndMark;
    inputNext = inputBuffer.data();
    inputEnd = end;
    return true;
}

// What peekByte gives once input ends: no byte has this value.
constexpr int noByteLeft = -1;

// The byte under the read position, refilling the buffer when it is used
// up, or noByteLeft at end of input.
int peekByte()
{
    if (inputNext == inputEnd && !refillInput()) {
        return noByteLeft;
    }
    return static_cast<unsigned char>(*inputNext);
}

// Shows printable ASCII as it is and anything else as '?', so that no input
// can send control sequences to a terminal.
char shown(int c)
{
    return c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
}

// Consumes the byte under the read position as part of the token's echo.
void takeByte()
{
    TokenEcho& echo = tokenEcho;
    if (echo.length < echo.head.size()) {
        echo.head[echo.length] = shown(static_cast<unsigned char>(*inputNext));
    }
    ++echo.length;
    ++inputNext;
}

// The six characters a formatted read skips.
constexpr std::string_view whiteSpaceBytes = " \t\n\v\f\r";

// Looked up rather than compared, since every byte of input is tested.
bool isWhiteSpace(unsigned char c)
{
    static constexpr auto whiteSpace = [] {
        std::array<bool, 256> table{};
        for (const char blank : whiteSpaceBytes) {
            table[static_cast<unsigned char>(blank)] = true;
        }
        return table;
    }();
    return whiteSpace[c];
}

constexpr bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool isCardID(int value)
{
    return value >= firstCardID && value <= lastCardID;
}

// Consumes the rest of a run of non-blank characters, echo and all.
void takeWord()
{
    for (int c = peekByte(); c != noByteLeft && !isWhiteSpace(static_cast<unsigned char>(c));
         c = peekByte()) {
        takeByte();
    }
}

// Reads digits as a formatted read does, from c, the byte under the read
// position, and leaves the first non-digit unread. Every value past the
// last card ID stands for all of them, so any number of digits fits.
int readMagnitude(int c)
{
    int magnitude = 0;
    for (; isDigit(c); c = peekByte()) {
        magnitude = std::min(magnitude * 10 + (c - '0'), lastCardID + 1);
        takeByte();
    }
    return magnitude;
}

// Skips white space, across reads; false once input ends first. The byte
// after what was read is never white space, so the inner loop needs no
// test for the end: the test after it tells the end from a token.
bool skipWhiteSpace()
{
    for (;;) {
        const char* next = inputNext;
        while (isWhiteSpace(static_cast<unsigned char>(*next))) {
            ++next;
        }
        inputNext = next;
        if (next != inputEnd) {
            return true;
        }
        if (!refillInput()) {
            return false;
        }
    }
}

// What readToken gives once input ends: no token has this value, since one
// stand-in past the last card ID serves for every larger magnitude.
constexpr int noTokenLeft = INT_MIN;

// Skips white space, then reads a number (optional sign, then digits) or,
// where no number starts, the whole run of non-blank characters. Returns
// the number's value, 0 where no number starts, which is no card ID
// either, or noTokenLeft. The token's echo then holds what a diagnostic
// needs.
int readToken()
{
    if (!skipWhiteSpace()) {
        return noTokenLeft;
    }
    tokenEcho.length = 0;
    int c = static_cast<unsigned char>(*inputNext);
    const int sign = c;
    if (sign == '+' || sign == '-') {
        takeByte();
        c = peekByte();
    }
    if (!isDigit(c)) {
        takeWord();
        return 0;
    }
    const int magnitude = readMagnitude(c);
    return sign == '-' ? -magnitude : magnitude;
}

// Answers on standard error, after whatever standard output still holds, so
// that a terminal shows both in the order they happened.
void reportRejected()
{
    constexpr std::string_view lead = "cardname: '";
    constexpr std::string_view more = "...";
    constexpr std::string_view tail = "' is not a card ID from 1 to 52\n";
    const TokenEcho& echo = tokenEcho;
    Line<lead.size() + echoLimit + more.size() + tail.size()> line;
    line.append(lead).append({echo.head.data(), std::min(echo.length, echo.head.size())});
    if (echo.length > echo.head.size()) {
        line.append(more);
    }
    line.append(tail);
    flushOutput();
    writeDiagnostic(line.text());
}

// Puts the answer for the card with index cid (0 to 51) at out: its name
// on a line of its own and the prompt for the next ID after it. Returns
// where the answer ends. Copying the whole slot, a size known when
// compiling, takes a few moves where copying just the answer takes a call
// into the C library; the bytes past the answer are overwritten by the
// next text, and the room past the output block holds them.
char* putCardAnswer(char* out, int cid)
{
    static constexpr auto cardAnswers = makeCardAnswers<CardAnswer>();
    // Found through a pointer: the fast path's card index comes from a
    // table that the compiler cannot see into, so the C++ library's bounds
    // check under _GLIBCXX_ASSERTIONS would stay, and need the C++ library
    // for its report.
    const CardAnswer& answer = *(cardAnswers.data() + cid);
    std::memcpy(out, answer.bytes.data(), answer.bytes.size());
    return out + answer.length;
}

// Writes the name of the card with index cid (0 to 51) on a line of its
// own, and the prompt for the next ID after it.
void printCard(int cid)
{
    outputNext = putCardAnswer(outputNext, cid);
    writeWholeBlock();
}

// The fast path takes the common input, card IDs of one or two digits each
// followed by white space, two bytes at a time: the two bytes at the read
// position, copied into a 16-bit key (so that byte order never matters, as
// the tables are keyed the same way), index a table that says at once
// whether they start a card ID, and which, where testing them would take
// two digit tests and the value's range.
constexpr std::size_t keyCount = std::size_t{1} << (8 * sizeof(Key));

Key keyAt(const char* bytes)
{
    Key key = 0;
    std::memcpy(&key, bytes, sizeof key);
    return key;
}

// For each key, the card ID (1 to 52) of the short form it starts, a digit
// 1 to 9 and a white-space byte or two digits "01" to "52", or 0; and
// whether both its bytes are white space, so that a run of white space is
// skipped a pair at a time. Both start all zero, so the program carries no
// 64 KiB table in its file, and makeShortForms fills in the few hundred
// keys that are not.
std::array<std::uint8_t, keyCount> shortForms{};
std::array<bool, keyCount> blankPairs{};

void makeShortForms()
{
    const auto keyOf = [](char first, char second) {
        const std::array<char, 2> pair{first, second};
        return keyAt(pair.data());
    };
    for (const char blank : whiteSpaceBytes) {
        for (const char other : whiteSpaceBytes) {
            blankPairs[keyOf(blank, other)] = true;
        }
        for (int cardID = 1; cardID <= 9; ++cardID) {
            shortForms[keyOf(static_cast<char>('0' + cardID), blank)] =
                static_cast<std::uint8_t>(cardID);
        }
    }
    for (int cardID = firstCardID; cardID <= lastCardID; ++cardID) {
        shortForms[keyOf(static_cast<char>('0' + cardID / 10),
                         static_cast<char>('0' + cardID % 10))] = static_cast<std::uint8_t>(cardID);
    }
}

// The digits of a short form, from its second byte: a digit or white space.
std::size_t shortFormDigits(unsigned char second)
{
    static constexpr auto digits = [] {
        std::array<std::uint8_t, 256> table{};
        for (std::size_t c = 0; c < table.size(); ++c) {
            table[c] = isDigit(static_cast<int>(c)) ? 2 : 1;
        }
        return table;
    }();
    return digits[second];
}

// Answers every short form from the read position on, with the white space
// between them, and stops at the first byte that is neither, which the
// general reader then takes as it stands: what the fast path accepts, the
// general reader reads as the same card ID, and it would skip the same
// white space. A short form is taken with the white-space byte after it.
// The read and write positions are kept in locals, so that they stay in
// registers rather than being stored at every step.
//
// What was read ends in the end mark, which is neither a digit nor white
// space: no key that starts at it is a short form or a pair of blanks, and
// each step moves past bytes it has seen to be digits or white space, so
// the read position never passes the end mark. A key that starts at the
// end mark also reads the byte after it, a stale one from a longer read
// before or the spare byte past a full block, whose value never counts.
static_assert(sizeof(inputBuffer) >= inputBlockSize + sizeof(Key),
              "a key read at the end mark of a full block stays in the buffer");
void answerShortForms()
{
    const char* next = inputNext;
    char* out = outputNext;
    const char* const blockEnd = outputBuffer.data() + outputBlockSize;
    for (;;) {
        const Key key = keyAt(next);
        if (const int cardID = shortForms[key]; cardID != 0) {
            const std::size_t digits = shortFormDigits(static_cast<unsigned char>(next[1]));
            if (!isWhiteSpace(static_cast<unsigned char>(next[digits]))) {
                break;
            }
            next += digits + 1;
            out = putCardAnswer(out, cardID - 1);
            if (out >= blockEnd) {
                outputNext = out;
                writeWholeBlock();
                out = outputNext;
            }
        } else if (blankPairs[key]) {
            do {
                next += 2;
            } while (blankPairs[keyAt(next)]);
        } else if (isWhiteSpace(static_cast<unsigned char>(*next))) {
            ++next;
        } else {
            break;
        }
    }
    inputNext = next;
    outputNext = out;
}

// Closes standard output, where a file system may report a failed write
// only now, and returns 0 or the errno. On Linux the system call is made
// directly, since musl's close() reports an interrupted close as success,
// where glibc's reports EINTR: so a close that a signal interrupts fails
// with every C library.
int closeStdout()
{
#ifdef __linux__
    const long closed = syscall(SYS_close, STDOUT_FILENO);
#else
    const int closed = close(STDOUT_FILENO);
#endif
    return closed == 0 ? 0 : errno;
}

void endOutput()
{
    endLineAtTerminal();
    flushOutput();
    if (const int error = closeStdout(); error != 0) {
        failOn("write standard output", error);
    }
}

}  // namespace

int main()
{
    int cardID = 0;
    makeShortForms();
    writePrompt();
    for (;;) {
        answerShortForms();
        const int token = readToken();
        if (token == noTokenLeft) {
            break;
        }
        if (!isCardID(token)) {
            reportRejected();
            writePrompt();
            continue;
        }
        cardID = token;
        --cardID;
        printCard(cardID);
    }
    endOutput();
    return diagnosticLost ? EXIT_FAILURE : EXIT_SUCCESS;
}
