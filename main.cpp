// cardname: names the cards of a standard 52-card deck.
//
// Asks for card IDs from 1 to 52 on standard input and writes the name of
// each card ("Ace of Spades") on a line of its own, until input ends.
// IDs 1 to 13 are the Spades, 14 to 26 the Hearts, 27 to 39 the Diamonds and
// 40 to 52 the Clubs; within a suit the ranks run Ace, 2 to 10, Jack, Queen,
// King.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view prompt = "Enter a card ID from 1 to 52: ";
constexpr int firstCardID = 1;
constexpr int lastCardID = 52;
constexpr int endOfInput = -1;

// Input and output both move in blocks of this size, so that batch use costs
// one system call per block rather than one per card.
constexpr std::size_t blockSize = std::size_t{128} * 1024;

std::array<char, blockSize> outputBuffer;
std::size_t outputUsed = 0;

std::array<char, blockSize> inputBuffer;
std::size_t inputNext = 0;
std::size_t inputEnd = 0;
bool inputEnded = false;

// How much of a rejected token a diagnostic shows.
constexpr std::size_t echoLimit = 32;

// The head of a token as a diagnostic shows it; the rest is only counted as
// "more", so a token of any length takes the same memory.
struct TokenEcho {
    std::array<char, echoLimit> head{};
    std::size_t length = 0;
    bool truncated = false;
};

enum class TokenKind { number, notANumber, endOfInput };

struct Token {
    TokenKind kind = TokenKind::endOfInput;
    int value = 0;  // for a number: its value, or a stand-in beyond 1 to 52
    TokenEcho echo;
};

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

// Standard error is the last place left to report anything, so a failure to
// write there goes unreported.
void writeDiagnostic(std::string_view line)
{
    static_cast<void>(writeAll(STDERR_FILENO, line.data(), line.size()));
}

// Reports a failed read or write in one line, written at once so that it
// is not split by other output, and ends the program.
[[noreturn]] void failOn(std::string_view what, int error)
{
    constexpr std::string_view lead = "cardname: cannot ";
    const std::string_view reason = std::strerror(error);
    std::array<char, 256> line{};
    std::size_t length = 0;
    for (const std::string_view part : {lead, what, std::string_view(": "), reason}) {
        const std::size_t room = line.size() - 1 - length;
        const std::size_t taken = std::min(part.size(), room);
        std::memcpy(line.data() + length, part.data(), taken);
        length += taken;
    }
    line[length++] = '\n';
    writeDiagnostic({line.data(), length});
    std::exit(EXIT_FAILURE);
}

void flushOutput()
{
    if (outputUsed == 0) {
        return;
    }
    const int error = writeAll(STDOUT_FILENO, outputBuffer.data(), outputUsed);
    if (error != 0) {
        failOn("write standard output", error);
    }
    outputUsed = 0;
}

// Every text written is far shorter than the buffer, so one flush always
// makes room for it.
void writeOutput(std::string_view text)
{
    if (text.size() > outputBuffer.size() - outputUsed) {
        flushOutput();
    }
    std::memcpy(outputBuffer.data() + outputUsed, text.data(), text.size());
    outputUsed += text.size();
}

// True unless input is known to be waiting. A failed poll counts as "may
// block", since flushing early is always safe.
bool inputMayBlock()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) != 1;
}

// Reads what standard input has, waiting for it if the descriptor is
// non-blocking; ends the program if the read fails.
ssize_t readInput(char* into, std::size_t size)
{
    for (;;) {
        const ssize_t received = read(STDIN_FILENO, into, size);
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
        flushOutput();
        failOn("read standard input", error);
    }
}

// Whoever drives the program sees every answer before it waits for more
// input; while input is already waiting, answers collect into full blocks.
// Kept out of line so that the per-byte path through peekByte stays inlined.
[[gnu::noinline]] bool refillInput()
{
    if (inputEnded) {
        return false;
    }
    if (inputMayBlock()) {
        flushOutput();
    }
    const ssize_t received = readInput(inputBuffer.data(), inputBuffer.size());
    if (received == 0) {
        inputEnded = true;
        return false;
    }
    inputNext = 0;
    inputEnd = static_cast<std::size_t>(received);
    return true;
}

int peekByte()
{
    if (inputNext == inputEnd && !refillInput()) {
        return endOfInput;
    }
    return static_cast<unsigned char>(inputBuffer[inputNext]);
}

void skipByte()
{
    ++inputNext;
}

// The six characters a formatted read skips: blank, \t, \n, \v, \f and \r.
bool isWhiteSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Shows printable ASCII as it is and anything else as '?', so that no input
// can send control sequences to a terminal.
void echoByte(TokenEcho& echo, int c)
{
    if (echo.length == echo.head.size()) {
        echo.truncated = true;
        return;
    }
    echo.head[echo.length++] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
}

// Consumes the rest of a run of non-blank characters.
void skipWord(TokenEcho& echo)
{
    for (int c = peekByte(); c != endOfInput && !isWhiteSpace(c); c = peekByte()) {
        echoByte(echo, c);
        skipByte();
    }
}

// Reads digits as a formatted read does, leaving the first non-digit unread.
// Every value past the last card ID stands for all of them, so any number of
// digits fits.
int readMagnitude(TokenEcho& echo)
{
    int magnitude = 0;
    for (int c = peekByte(); isDigit(c); c = peekByte()) {
        magnitude = std::min(magnitude * 10 + (c - '0'), lastCardID + 1);
        echoByte(echo, c);
        skipByte();
    }
    return magnitude;
}

// Skips white space, then reads a number (optional sign, then digits) or,
// where no number starts, the whole run of non-blank characters.
Token readToken()
{
    Token token;
    int c = peekByte();
    while (isWhiteSpace(c)) {
        skipByte();
        c = peekByte();
    }
    if (c == endOfInput) {
        return token;
    }
    const bool negative = c == '-';
    if (c == '+' || c == '-') {
        echoByte(token.echo, c);
        skipByte();
    }
    if (!isDigit(peekByte())) {
        skipWord(token.echo);
        token.kind = TokenKind::notANumber;
        return token;
    }
    const int magnitude = readMagnitude(token.echo);
    token.kind = TokenKind::number;
    token.value = negative ? -magnitude : magnitude;
    return token;
}

bool isCardID(const Token& token)
{
    return token.kind == TokenKind::number && token.value >= firstCardID &&
           token.value <= lastCardID;
}

// Answers on standard error, after whatever standard output still holds, so
// that a terminal shows both in the order they happened.
void reportRejected(const TokenEcho& echo)
{
    constexpr std::string_view lead = "cardname: '";
    constexpr std::string_view more = "...";
    constexpr std::string_view tail = "' is not a card ID from 1 to 52\n";
    std::array<char, lead.size() + echoLimit + more.size() + tail.size()> line{};
    char* end = std::copy(lead.begin(), lead.end(), line.begin());
    end = std::copy_n(echo.head.begin(), echo.length, end);
    if (echo.truncated) {
        end = std::copy(more.begin(), more.end(), end);
    }
    end = std::copy(tail.begin(), tail.end(), end);
    flushOutput();
    writeDiagnostic({line.data(), static_cast<std::size_t>(end - line.data())});
}

// Writes the name of the card with index cid (0 to 51) on a line of its own.
void printCard(int cid)
{
    static constexpr std::array<std::string_view, 4> cardSuits{"Spades", "Hearts", "Diamonds",
                                                               "Clubs"};
    static constexpr std::array<std::string_view, 13> cardRanks{
        "Ace", "2", "3", "4", "5", "6", "7", "8", "9", "10", "Jack", "Queen", "King"};
    const int ranksPerSuit = static_cast<int>(cardRanks.size());
    const int thisRank = cid % ranksPerSuit;
    const int thisSuit = cid / ranksPerSuit;
    writeOutput(cardRanks[static_cast<std::size_t>(thisRank)]);
    writeOutput(" of ");
    writeOutput(cardSuits[static_cast<std::size_t>(thisSuit)]);
    writeOutput("\n");
}

// On a terminal the open prompt line is ended, so that the shell's prompt
// starts on a fresh line; a pipe or file keeps exactly what was written.
void endOutput()
{
    if (isatty(STDOUT_FILENO) == 1) {
        writeOutput("\n");
    }
    flushOutput();
    if (close(STDOUT_FILENO) != 0) {
        failOn("write standard output", errno);
    }
}

}  // namespace

int main()
{
    int cardID = 0;
    for (;;) {
        writeOutput(prompt);
        const Token token = readToken();
        if (token.kind == TokenKind::endOfInput) {
            break;
        }
        if (!isCardID(token)) {
            reportRejected(token.echo);
            continue;
        }
        cardID = token.value;
        --cardID;
        printCard(cardID);
    }
    endOutput();
    return EXIT_SUCCESS;
}
