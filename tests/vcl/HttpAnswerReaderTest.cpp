// The reader of an HTTP answer: which answers count as whole, what body they hand on, and that it
// keeps no more than a head or a line however the bytes are split.
#include "platform/vcl/HttpAnswerReader.h"

#include <gtest/gtest.h>

#include <string>

using vcl::HttpAnswerReader;
using State = HttpAnswerReader::State;

namespace {

// Holds what one run of the reader produced; mostHeld is the largest HeldBytes value seen after
// any Feed call.
struct Read {
  State state;
  int status;
  std::string body;
  std::string error;
  std::size_t mostHeld = 0;
};

// Feeds `bytes` in pieces of `step` bytes, then ends the connection when `close`.
Read ReadAll(const std::string& bytes, std::size_t step, bool close) {
  HttpAnswerReader reader;
  Read r;
  // min shortens the last piece to the bytes left, so a step at least as large as the input feeds
  // it in one piece.
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    // The sink appends each body piece and returns true to keep the reader going.
    reader.Feed(bytes.data() + at, std::min(step, bytes.size() - at), [&](const char* data, std::size_t size) {
      r.body.append(data, size);
      return true;
    });
    // HeldBytes is sampled after each piece; this is how the tests bound the reader's buffering.
    r.mostHeld = std::max(r.mostHeld, reader.HeldBytes());
  }
  // End reports that the connection closed: an answer with no length finishes only then, and one
  // that is cut short fails then.
  if (close) reader.End();
  r.state = reader.GetState();
  r.status = reader.Status();
  r.error = reader.Error();
  return r;
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";
// The head ends right after the coding header, so the chunks follow at once.
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";

TEST(HttpAnswerReader, AnswersAreWholeOnlyWhenTheirBodyEndsWhereAnnounced) {
  struct Case {
    const char* name;
    std::string bytes;
    bool close;  // the connection ends after the bytes
    State state;
    int status;
    std::string body;
    std::string error;  // a part of the reason
  };
  // Failed cases still report the body that passed before the fault, such as HEL for a 3-byte
  // chunk that runs on, and a status of 0 when no whole status line or head was read; a 204 hands
  // on no body whatever length it announces.
  const Case cases[] = {
      {"counted body", kOk + "Content-Length: 5\r\n\r\nHELLO", false, State::Done, 200, "HELLO", ""},
      {"counted body, bytes after it ignored", kOk + "Content-Length: 2\r\n\r\nHELLO", true, State::Done, 200, "HE", ""},
      {"empty counted body", kOk + "Content-Length: 0\r\n\r\n", false, State::Done, 200, "", ""},
      {"counted body cut short", kOk + "Content-Length: 9\r\n\r\nHELLO", true, State::Failed, 200, "HELLO", "4 bytes before"},
      {"chunked body", kChunked + "5\r\nHELLO\r\n6;x=1\r\n WORLD\r\n0\r\nX-Sum: 1\r\n\r\n", false, State::Done, 200,
       "HELLO WORLD", ""},
      {"chunk size in capitals", kChunked + "A\r\n0123456789\r\n0\r\n\r\n", false, State::Done, 200, "0123456789", ""},
      {"malformed chunk size", kChunked + "5\r\nHELLO\r\nzz\r\nWORLD\r\n0\r\n\r\n", true, State::Failed, 200, "HELLO",
       "malformed"},
      {"chunk longer than its size", kChunked + "3\r\nHELLO\r\n0\r\n\r\n", true, State::Failed, 200, "HEL", "does not end"},
      {"chunked body without its last chunk", kChunked + "5\r\nHELLO\r\n", true, State::Failed, 200, "HELLO", "last chunk"},
      {"chunk size past 2^63", kChunked + "8000000000000000\r\n", true, State::Failed, 200, "", "too large"},
      {"chunk line without CR", kChunked + "5\nHELLO\r\n0\r\n\r\n", true, State::Failed, 200, "", "CR LF"},
      {"body until the connection ends", kOk + "\r\nHELLO", true, State::Done, 200, "HELLO", ""},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, State::Done, 204, "", ""},
      {"206 is read as any answer", "HTTP/1.1 206 Partial\r\nContent-Length: 2\r\n\r\nAB", false, State::Done, 206, "AB", ""},
      {"interim answer before the real one", "HTTP/1.1 100 Continue\r\n\r\n" + kOk + "Content-Length: 1\r\n\r\nA", false,
       State::Done, 200, "A", ""},
      {"lengths that disagree", kOk + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nHELLO", true, State::Failed, 200, "",
       "different body lengths"},
      {"length past 2^63", kOk + "Content-Length: 9223372036854775808\r\n\r\n", true, State::Failed, 200, "", "malformed"},
      {"negative length", kOk + "Content-Length: -1\r\n\r\n", true, State::Failed, 200, "", "malformed"},
      {"transfer coding other than chunked", kOk + "Transfer-Encoding: gzip\r\n\r\nxx", true, State::Failed, 200, "",
       "not supported"},
      {"malformed status line", "HTTP/1.1 2000 OK\r\n\r\n", true, State::Failed, 0, "", "status line"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", true, State::Failed, 0, "", "status line"},
      {"header line without a name", kOk + ": x\r\n\r\n", true, State::Failed, 200, "", "header line"},
      {"head never ends", kOk + "Content-Length: 5\r\n", true, State::Failed, 0, "", "head"},
  };
  for (const auto& c : cases) {
    // Each case runs byte by byte, in 3-byte pieces and in one piece, so the result must not
    // depend on where the bytes are split.
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      const Read r = ReadAll(c.bytes, step, c.close);
      EXPECT_EQ(r.state, c.state) << r.error;
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.body, c.body);
      // find of an empty expected error returns 0, so this check passes for any error, and the
      // next check then demands that there is none.
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
      if (c.error.empty()) {
        EXPECT_TRUE(r.error.empty()) << r.error;
      }
    }
  }
}

TEST(HttpAnswerReader, KeepsNoMoreThanAHeadOrALine) {
  // A head that never ends is refused once past its bound.
  const Read endlessHead = ReadAll(kOk + "X-Long: " + std::string(1 << 20, 'x'), 4096, false);
  EXPECT_EQ(endlessHead.state, State::Failed);
  // The head bound is checked with only 4 bytes of slack over kMaxHead, though the pieces are 4096
  // bytes.
  EXPECT_LE(endlessHead.mostHeld, HttpAnswerReader::kMaxHead + 4);
  // An endless chunk-size line and an endless trailer likewise.
  const Read endlessLine = ReadAll(kChunked + std::string(1 << 20, '0'), 4096, false);
  EXPECT_EQ(endlessLine.state, State::Failed);
  EXPECT_NE(endlessLine.error.find("too long"), std::string::npos);
  // Here the slack is a whole 4096-byte piece over kMaxChunkLine, and the error must name the line
  // as too long.
  EXPECT_LE(endlessLine.mostHeld, HttpAnswerReader::kMaxChunkLine + 4096);
  std::string trailer = kChunked + "0\r\n";
  // Ten thousand 8-byte trailer lines give 80000 bytes after the last chunk, and the held bytes
  // must stay within kMaxHead, the same bound as the head.
  for (int n = 0; n < 10000; ++n) trailer += "X-T: 1\r\n";
  const Read endlessTrailer = ReadAll(trailer, 4096, false);
  EXPECT_EQ(endlessTrailer.state, State::Failed);
  EXPECT_LE(endlessTrailer.mostHeld, HttpAnswerReader::kMaxHead);
  // A large body passes through without being kept.
  const Read large = ReadAll(kOk + "Content-Length: 4000000\r\n\r\n" + std::string(4000000, 'B'), 65536, false);
  EXPECT_EQ(large.state, State::Done);
  EXPECT_EQ(large.body.size(), 4000000u);
  // Four million body bytes fed in 65536-byte pieces go straight to the sink, so fewer than 100
  // bytes are ever held.
  EXPECT_LT(large.mostHeld, 100u);
}

// The sink calls Fail and returns false on its first piece, so the reader stops in the Failed
// state with the sink's error.
TEST(HttpAnswerReader, ASinkThatRefusesStopsTheReading) {
  HttpAnswerReader reader;
  const std::string bytes = kOk + "Content-Length: 10\r\n\r\n0123456789";
  std::string taken;
  reader.Feed(bytes.data(), bytes.size(), [&](const char* data, std::size_t size) {
    taken.append(data, size);
    reader.Fail("disk full");
    return false;
  });
  EXPECT_EQ(reader.GetState(), State::Failed);
  EXPECT_EQ(reader.Error(), "disk full");
  // ContentLength still reports the announced 10, while BodyBytes stays 0 because the refused
  // piece is not counted.
  EXPECT_EQ(reader.ContentLength(), 10);
  EXPECT_EQ(reader.BodyBytes(), 0u);
}

}  // namespace
