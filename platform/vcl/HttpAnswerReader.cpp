/*
 * Reads one HTTP/1.x answer in pieces. Feed gathers the head in held_ until its blank line,
 * ParseHead splits it into a status and lower-cased headers, and ChooseFraming picks how the body
 * ends. Body bytes then go straight from the caller's buffer to the sink, while held_ keeps only a
 * partial head, chunk-size line, chunk end or trailer line. Once the state is Done or Failed, Feed
 * reads nothing more and further Fail calls change nothing.
 */
#include "platform/vcl/HttpAnswerReader.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace vcl {
namespace {

// This is 2^63-1, the largest length contentLength_ can hold, so the cast after ReadLength keeps
// the value; chunk sizes are held to the same bound.
constexpr std::uint64_t kMaxLength = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (Digit(c)) return c - '0';
  const char l = Lower(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// A decimal length of digits only, at most 2^63-1; false otherwise.
bool ReadLength(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (!Digit(c)) return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so the value never passes kMaxLength. "9223372036854775808" fails
    // at its last digit because 922337203685477580 > (kMaxLength - 8) / 10 = 922337203685477579,
    // while a final 7 passes.
    if (value > (kMaxLength - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

std::string HttpAnswerReader::Header(const std::string& name) const {
  const std::string wanted = LowerText(name);
  for (const auto& [key, value] : headers_)
    if (key == wanted) return value;
  return "";
}

void HttpAnswerReader::Fail(const std::string& reason) {
  // Ignored after Done or an earlier failure, so Error() keeps the first reason; the held bytes
  // are released.
  if (state_ == State::Done || state_ == State::Failed) return;
  state_ = State::Failed;
  error_ = reason;
  held_.clear();
  held_.shrink_to_fit();
}

void HttpAnswerReader::End() {
  switch (state_) {
    case State::Head:
      return Fail("the connection ended before the answer's head was complete");
    case State::Body:
      if (framing_ == Framing::UntilClose) {
        state_ = State::Done;
        return;
      }
      if (framing_ == Framing::Length)
        return Fail("the connection ended " + std::to_string(left_) + " bytes before the announced end of the body");
      return Fail("the connection ended before the last chunk of the body");
    default:
      return;
  }
}

void HttpAnswerReader::Feed(const char* data, std::size_t size, const Sink& sink) {
  std::size_t at = 0;
  // The position advances only after the sink accepts the bytes. A sink may call Fail with its own
  // reason before returning false; the Fail here then does nothing, so the sink's reason is kept.
  const auto deliver = [&](std::size_t n) {
    if (n == 0) return true;
    if (!sink(data + at, n)) {
      Fail("the body could not be taken");
      return false;
    }
    at += n;
    bodyBytes_ += n;
    return true;
  };
  while (at < size && (state_ == State::Head || state_ == State::Body)) {
    if (state_ == State::Head) {
      const std::size_t old = held_.size();
      // Holding at most kMaxHead+4 bytes lets a head of exactly kMaxHead bytes still be followed
      // by its blank line.
      const std::size_t take = std::min(size - at, kMaxHead + 4 - old);
      held_.append(data + at, take);
      // The blank line may straddle two calls, so the search starts 3 bytes back: held "...\r\n\r"
      // plus a new "\n" is found at old-3.
      const std::size_t end = held_.find("\r\n\r\n", old >= 3 ? old - 3 : 0);
      if (end == std::string::npos) {
        at += take;
        if (held_.size() > kMaxHead) Fail("the answer's head is longer than " + std::to_string(kMaxHead) + " bytes");
        continue;
      }
      // Only the bytes up to the blank line are consumed, and the body is left for the next round.
      // With old = 10 and the blank line found at 8, 2 bytes are taken.
      at += end + 4 - old;
      held_.resize(end + 2);  // the lines, each with its line end
      ParseHead();
      continue;
    }
    if (framing_ == Framing::UntilClose) {
      if (!deliver(size - at)) return;
      continue;
    }
    if (framing_ == Framing::Length) {
      // Never takes past the announced end, so bytes after the answer stay unread.
      if (!deliver(static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - at)))) return;
      left_ = static_cast<std::uint64_t>(contentLength_) - bodyBytes_;
      if (left_ == 0) state_ = State::Done;
      continue;
    }
    // Chunked.
    switch (chunk_) {
      case Chunk::Data: {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - at));
        if (!deliver(n)) return;
        left_ -= n;
        if (left_ == 0) chunk_ = Chunk::DataEnd;
        break;
      }
      case Chunk::DataEnd:
        held_ += data[at++];
        if (held_.size() == 2) {
          if (held_ != "\r\n") return Fail("a chunk of the body does not end where its size says");
          held_.clear();
          chunk_ = Chunk::Size;
        } else if (held_ != "\r") {
          return Fail("a chunk of the body does not end where its size says");
        }
        break;
      case Chunk::Size:
      case Chunk::Trailer: {
        const std::size_t newline = std::string_view(data + at, size - at).find('\n');
        const std::size_t n = newline == std::string_view::npos ? size - at : newline + 1;
        held_.append(data + at, n);
        at += n;
        // The limit is checked before the line is complete, so held_ stays bounded even when no
        // newline comes. Trailer lines share one kMaxHead budget through trailerBytes_.
        const std::size_t limit = chunk_ == Chunk::Size ? kMaxChunkLine : kMaxHead - trailerBytes_;
        if (held_.size() > limit) return Fail(chunk_ == Chunk::Size ? "a chunk-size line is too long" : "the body's trailer is too long");
        if (newline == std::string_view::npos) break;
        if (held_.size() < 2 || held_[held_.size() - 2] != '\r') return Fail("a line of the chunked body does not end in CR LF");
        held_.resize(held_.size() - 2);
        if (chunk_ == Chunk::Size) {
          if (!ChunkSizeLine()) return;
        } else if (held_.empty()) {
          // An empty line ends the trailer and the answer; other trailer lines are only counted,
          // never added to headers_.
          state_ = State::Done;
        } else {
          trailerBytes_ += held_.size() + 2;
          held_.clear();
        }
        break;
      }
    }
  }
}

bool HttpAnswerReader::ChunkSizeLine() {
  const std::string line = held_;
  held_.clear();
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    const int digit = HexValue(line[i]);
    if (digit < 0) break;
    // Refuses before shifting whenever one more digit could pass kMaxLength. Up to 2^59-1 a digit
    // still fits, giving at most 2^63-1; leading zeros pass.
    if (value > (kMaxLength >> 4)) {
      Fail("a chunk size is too large");
      return false;
    }
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  // After the digits: blanks, then nothing or chunk extensions after ';'.
  std::size_t rest = i;
  while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t')) ++rest;
  // Needs at least one hex digit, then blanks, then nothing or ';' with the extensions left
  // unread. "1a ;x" gives 26, while "1a z" fails.
  if (i == 0 || (rest < line.size() && line[rest] != ';')) {
    Fail("a chunk-size line of the body is malformed");
    return false;
  }
  if (value == 0) {
    chunk_ = Chunk::Trailer;
  } else {
    left_ = value;
    chunk_ = Chunk::Data;
  }
  return true;
}

void HttpAnswerReader::ParseHead() {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < held_.size();) {
    const std::size_t end = held_.find("\r\n", start);
    lines.push_back(held_.substr(start, end - start));
    start = end + 2;
  }
  held_.clear();
  // "HTTP/1.x NNN reason"
  const std::string& first = lines.front();
  // The line is either 12 characters ("HTTP/1.1 204") or has a space at index 12 before the
  // reason; any minor version digit passes.
  if (first.size() < 12 || first.compare(0, 7, "HTTP/1.") != 0 || !Digit(first[7]) || first[8] != ' ' ||
      !Digit(first[9]) || !Digit(first[10]) || !Digit(first[11]) || (first.size() > 12 && first[12] != ' '))
    return Fail("the answer's status line is malformed");
  status_ = (first[9] - '0') * 100 + (first[10] - '0') * 10 + (first[11] - '0');
  headers_.clear();
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos || line.find_first_of(" \t") < colon)
      return Fail("a header line of the answer is malformed");
    headers_.emplace_back(LowerText(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  // The state stays Head, so Feed reads the following head from the remaining bytes.
  if (status_ < 200) {  // an interim answer: the real one follows
    headers_.clear();
    status_ = 0;
    return;
  }
  if (!ChooseFraming()) return;
  const bool empty = framing_ == Framing::None || (framing_ == Framing::Length && left_ == 0);
  state_ = empty ? State::Done : State::Body;
}

bool HttpAnswerReader::ChooseFraming() {
  if (headOnly_ || status_ == 204 || status_ == 304) {
    framing_ = Framing::None;
    return true;
  }
  std::string coding;
  bool hasCoding = false;
  std::string length;
  bool hasLength = false;
  for (const auto& [key, value] : headers_) {
    if (key == "transfer-encoding") {
      // Transfer-Encoding headers are joined, so two "chunked" headers give "chunked,chunked" and
      // are refused below.
      coding += (hasCoding ? "," : "") + value;
      hasCoding = true;
    } else if (key == "content-length") {
      // Repeated lengths (also as a list) must agree.
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string one = Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Items compare as trimmed text: "5, 5" passes, while "5, 05" and "5," are refused.
        if (hasLength && one != length) {
          Fail("the answer announces different body lengths");
          return false;
        }
        length = one;
        hasLength = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
  if (hasCoding) {
    // Chunked alone is accepted and takes precedence over any Content-Length; at most 64 bytes of
    // the coding are quoted in the reason.
    if (LowerText(Trim(coding)) != "chunked") {
      Fail("the answer's transfer coding is not supported: " + coding.substr(0, 64));
      return false;
    }
    framing_ = Framing::Chunked;
    chunk_ = Chunk::Size;
    return true;
  }
  if (hasLength) {
    std::uint64_t value = 0;
    if (!ReadLength(length, value)) {
      Fail("the answer's body length is malformed");
      return false;
    }
    contentLength_ = static_cast<std::int64_t>(value);
    left_ = value;
    framing_ = Framing::Length;
    return true;
  }
  framing_ = Framing::UntilClose;
  return true;
}

}  // namespace vcl
