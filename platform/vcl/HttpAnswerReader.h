// The reader of one HTTP/1.1 answer as its bytes arrive: the status line and headers (held up to a
// bound), then the body, handed on piece by piece as it is framed (a Content-Length, chunks, or the
// end of the connection), so that no more than the head is ever kept. It says exactly whether the
// body arrived whole: a chunked body only with its closing chunk, a counted body only with all its
// bytes. Used by TWebCopy; free of Qt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vcl {

class HttpAnswerReader {
 public:
  enum class State { Head, Body, Done, Failed };
  // How the body's end is known.
  enum class Framing { None, Length, Chunked, UntilClose };
  // Takes the body bytes; false stops the reading (the answer then fails with the sink's reason).
  using Sink = std::function<bool(const char* data, std::size_t size)>;

  static constexpr std::size_t kMaxHead = 16 * 1024;       // status line, headers and trailers
  static constexpr std::size_t kMaxChunkLine = 1024;       // one chunk-size line with its extensions

  // `headOnly`: the answer to a HEAD request (no body whatever the headers say).
  explicit HttpAnswerReader(bool headOnly = false) : headOnly_(headOnly) {}

  // Reads `size` more bytes of the connection; body bytes go to `sink`. Bytes after the end of the
  // answer are ignored.
  void Feed(const char* data, std::size_t size, const Sink& sink);
  // The connection ended: a body that runs to the end is done, anything else unfinished fails.
  void End();
  // Stops the reading with `reason` (the caller's own refusal, a write error, a size limit).
  void Fail(const std::string& reason);

  State GetState() const { return state_; }
  Framing GetFraming() const { return framing_; }
  int Status() const { return status_; }
  // The announced body length, -1 when none.
  std::int64_t ContentLength() const { return contentLength_; }
  // The body bytes handed on so far.
  std::uint64_t BodyBytes() const { return bodyBytes_; }
  // The value of a header (name in any case), "" when absent.
  std::string Header(const std::string& name) const;
  // Why the answer failed.
  const std::string& Error() const { return error_; }
  // The bytes the reader keeps at this moment (a part of the head, a chunk-size line or trailer).
  std::size_t HeldBytes() const { return held_.size(); }

 private:
  enum class Chunk { Size, Data, DataEnd, Trailer };
  void ParseHead();
  bool ChooseFraming();
  // Handles the held chunk-size line; false after a failure.
  bool ChunkSizeLine();

  bool headOnly_;
  State state_ = State::Head;
  Framing framing_ = Framing::None;
  Chunk chunk_ = Chunk::Size;
  std::string held_;  // the part of a line or head not yet complete
  std::vector<std::pair<std::string, std::string>> headers_;
  int status_ = 0;
  std::int64_t contentLength_ = -1;
  std::uint64_t left_ = 0;  // bytes left of the counted body or of the current chunk
  std::uint64_t bodyBytes_ = 0;
  std::size_t trailerBytes_ = 0;
  std::string error_;
};

}  // namespace vcl
