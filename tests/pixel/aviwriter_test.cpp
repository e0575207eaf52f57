// The AVI writer judged from outside: a RIFF walker checks every size, the
// legacy and the OpenDML indexes and the header counts; ffprobe counts the
// streams and frames (also without the OpenDML indexes); ffmpeg decodes the
// frames and they must stay close to their sources. Frame rates, tiny RIFF
// limits, a second pair of index slots, no frames, a full disk, repeated
// frames, timed writes and the pointer overlay have their own cases.
#include "pixel/aviwriter.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "pixel/bitmap.h"
#include "tests/pixel/support/jpegencode.h"
#include "tests/pixel/support/picturetools.h"

namespace {

using picturetools::HaveTool;

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, which the
// walker then treats as a file with no RIFF at all.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the command through popen and returns only what it prints on standard output. If popen
// fails, the result is empty, and the find checks on it fail.
std::string RunOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// Out-of-range reads return 0xFFFFFFFF instead of touching memory past the end, so a bad offset
// only makes the following comparisons fail. For example, with a size of 10 and at = 7, 7 + 4 > 10
// gives the sentinel.
uint32_t U32(const std::string& s, uint64_t at) {
  if (at + 4 > s.size()) return 0xFFFFFFFF;
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
// The low half comes first, at the lower offset, and the high half is read four bytes on.
uint64_t U64(const std::string& s, uint64_t at) { return U32(s, at) | uint64_t(U32(s, at + 4)) << 32; }
std::string Id(const std::string& s, uint64_t at) { return at + 4 <= s.size() ? s.substr(at, 4) : "????"; }

// What the walker learned of a file.
struct Walk {
  // frames counts the 01dc chunks and riffs counts the RIFF forms. slots holds the super index's
  // used entries for the stream checked last, which is video.
  uint32_t frames = 0, riffs = 0, slots = 0;
  std::vector<std::string> videoChunks;  // the padded data of every 01dc chunk
};

// Walks the whole file and checks it; failures are reported through gtest.
Walk WalkAvi(const std::string& f, uint32_t audioFramesPerFrame) {
  Walk w;
  uint64_t at = 0;
  std::vector<uint64_t> frameAudio, frameVideo;  // chunk header offsets in file order
  uint64_t firstRiffEnd = 0;
  // Each pass covers one RIFF form. The first must be "AVI " and every later one "AVIX".
  while (at < f.size()) {
    EXPECT_EQ(Id(f, at), "RIFF") << at;
    const uint64_t end = at + 8 + U32(f, at + 4);
    EXPECT_LE(end, f.size());
    EXPECT_EQ(Id(f, at + 8), w.riffs ? "AVIX" : "AVI ");
    if (!w.riffs) firstRiffEnd = end;
    uint64_t c = at + 12;
    while (c < end) {
      const std::string id = Id(f, c);
      const uint32_t size = U32(f, c + 4);
      if (id == "LIST" && Id(f, c + 8) == "movi") {
        uint64_t m = c + 12;
        const uint64_t mend = c + 8 + size;
        while (m < mend) {
          const std::string cid = Id(f, m);
          const uint32_t csize = U32(f, m + 4);
          if (cid == "00wb") {
            // Each audio chunk holds 4 bytes per audio frame. At 25 fps that is 1764 × 4 = 7056
            // bytes.
            EXPECT_EQ(csize, audioFramesPerFrame * 4);
            frameAudio.push_back(m);
          } else if (cid == "01dc") {
            // Video payloads must be whole multiples of 4, as the writer pads them. A 1,001-byte
            // JPEG is stored as 1,004.
            EXPECT_EQ(csize % 4, 0u);
            frameVideo.push_back(m);
            w.videoChunks.push_back(f.substr(m + 8, csize));
          } else {
            // Any other chunk in movi must be a standard index. Each has a payload of 16376 bytes,
            // so with its 8-byte header it fills the 16384 bytes the super index records.
            EXPECT_TRUE(cid == "ix00" || cid == "ix01") << cid << " at " << m;
            EXPECT_EQ(csize, 16376u);
          }
          // Odd sizes are followed by a pad byte. A 7-byte chunk advances 8 + 7 + 1 = 16.
          m += 8 + csize + (csize & 1);
        }
        EXPECT_EQ(m, mend) << "movi list size";
      } else if (id == "idx1") {
        EXPECT_EQ(w.riffs, 0u);
        // Only the first RIFF has an idx1. It holds two 16-byte entries per frame there, one audio
        // and one video, hence 32 bytes a frame.
        EXPECT_EQ(size, frameVideo.size() * 32) << "idx1 covers the first RIFF";
        for (uint32_t i = 0; i < size / 16; i++) {
          const uint64_t e = c + 8 + i * 16;
          const uint64_t target = U32(f, e + 8);
          // Entries alternate 00wb and 01dc, each with flag 0x10. Their offsets are absolute file
          // positions, since they are looked up in f directly.
          EXPECT_EQ(Id(f, e), i % 2 ? "01dc" : "00wb");
          EXPECT_EQ(U32(f, e + 4), 0x10u);
          EXPECT_EQ(Id(f, target), Id(f, e)) << "idx1 entry " << i;
          EXPECT_EQ(U32(f, target + 4), U32(f, e + 12));
        }
      } else {
        EXPECT_EQ(id, "LIST") << "at " << c;
      }
      c += 8 + size + (size & 1);
    }
    EXPECT_EQ(c, end) << "RIFF size";
    at = end;
    w.riffs++;
  }
  EXPECT_EQ(frameAudio.size(), frameVideo.size());
  w.frames = uint32_t(frameVideo.size());
  // Header counts.
  EXPECT_EQ(Id(f, 12), "LIST");
  EXPECT_EQ(Id(f, 24), "avih");
  EXPECT_EQ(U32(f, 48), w.frames) << "avih frames";
  // The fixed header layout is: the RIFF header (12 bytes), the hdrl LIST header (12), the avih
  // chunk (8 + 56), and the audio strl LIST header (12). strh's dwLength sits 32 bytes into its
  // data.
  const uint64_t audioStrh = 12 + 12 + 64 + 12;
  EXPECT_EQ(Id(f, audioStrh), "strh");
  EXPECT_EQ(U32(f, audioStrh + 8 + 32), w.frames * audioFramesPerFrame) << "audio length";
  // audioIndx follows the audio strh (64 bytes) and a 24-byte strf. videoStrh follows that
  // 16384-byte indx and the next strl header. The video strf is 8 + 40 bytes.
  const uint64_t audioIndx = audioStrh + 64 + 24;
  const uint64_t videoStrh = audioIndx + 16384 + 12;
  EXPECT_EQ(Id(f, videoStrh), "strh");
  EXPECT_EQ(U32(f, videoStrh + 8 + 32), w.frames) << "video length";
  const uint64_t videoIndx = videoStrh + 64 + 48;
  // dmlh comes after the video indx and the 12-byte odml LIST header. Its first field is the total
  // frame count.
  const uint64_t dmlh = videoIndx + 16384 + 12;
  EXPECT_EQ(Id(f, dmlh), "dmlh");
  EXPECT_EQ(U32(f, dmlh + 8), w.frames);
  // Super indexes: every slot's standard index points at its chunks.
  for (int stream = 0; stream < 2; stream++) {
    const uint64_t indx = stream ? videoIndx : audioIndx;
    EXPECT_EQ(Id(f, indx), "indx");
    // nEntriesInUse sits at +12 in indx. Entries start at +32 and are 16 bytes each: the offset,
    // the size and the duration.
    const uint32_t used = U32(f, indx + 12);
    w.slots = used;
    uint64_t durations = 0, seen = 0;
    for (uint32_t s = 0; s < used; s++) {
      const uint64_t e = indx + 32 + s * 16;
      const uint64_t ix = U64(f, e);
      EXPECT_EQ(Id(f, ix), stream ? "ix01" : "ix00");
      EXPECT_EQ(U32(f, e + 8), 16384u);
      durations += U32(f, e + 12);
      // A standard index keeps its entry count at +12 and its base offset at +20. Entries start at
      // +32, each an 8-byte pair. The offset is relative to the base and points past the 8-byte
      // chunk header.
      const uint32_t n = U32(f, ix + 12);
      const uint64_t base = U64(f, ix + 20);
      for (uint32_t k = 0; k < n; k++) {
        const uint64_t data = base + U32(f, ix + 32 + k * 8);
        EXPECT_EQ(Id(f, data - 8), stream ? "01dc" : "00wb") << "slot " << s << " entry " << k;
        EXPECT_EQ(U32(f, data - 4), U32(f, ix + 36 + k * 8));
        const auto& list = stream ? frameVideo : frameAudio;
        // The guard keeps a surplus index entry from reading past the list; the final count check
        // still catches the surplus.
        if (seen < list.size()) { EXPECT_EQ(data - 8, list[seen]); }
        seen++;
      }
    }
    EXPECT_EQ(seen, w.frames);
    // Durations add up to one per video frame, or audioFramesPerFrame per audio frame.
    EXPECT_EQ(durations, uint64_t(w.frames) * (stream ? 1 : audioFramesPerFrame));
  }
  (void)firstRiffEnd;
  return w;
}

// A smooth test picture for frame [n]: gradients that move.
vkBitMap* MakeFrame(int32_t w, int32_t h, int32_t n) {
  vkBitMap* b = AllocArgbBitMap(w, h);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      // Red reaches at most 200 + 49 = 249, so it stays within a byte. max(1, w − 1) keeps a width
      // or height of 1 from dividing by zero.
      const uint32_t r = uint32_t(x * 200 / std::max(1, w - 1) + n * 9 % 50), g = uint32_t(y * 255 / std::max(1, h - 1));
      // Blue swings between 28 and 228 as the sine runs from −1 to 1.
      const uint32_t bl = uint32_t(128 + 100 * std::sin((x + y + n * 3) / 17.0));
      // Pixels are stored as 0x00RRGGBB. Rows are stepped by bytesPerRow, not by width × 4.
      reinterpret_cast<uint32_t*>(b->pixels + size_t(y) * b->bytesPerRow)[x] = r << 16 | g << 8 | bl;
    }
  return b;
}

class AviWriter : public testing::Test {
 protected:
  ScratchDir dir;
  // Writes [frames] frames of [w] x [h] at [rate] into [path].
  void WriteFile(const std::string& path, int32_t rate, int32_t w, int32_t h, int32_t frames,
                 const std::function<void(vkAviWriter*)>& setup = {}) {
    vkAviWriter* avi = nullptr;
    ASSERT_EQ(OpenAviWriter(path.c_str(), rate, 0, w, h, 90, false, false, "Test title", nullptr,
                            jpegencode::Encode, &avi), 0);
    // The setup runs before the first frame, so limits set there already apply to the first RIFF.
    if (setup) setup(avi);
    vkBitMap* frame = nullptr;
    for (int32_t n = 0; n < frames; n++) {
      // New pictures are made for frames 0 to 7 and every seventh frame after that. Frames 8 to 13
      // reuse frame 7's bitmap, and frame 14 gets a new one.
      if (n % 7 == 0 || n < 8) {
        FreeBitMap(frame);
        frame = MakeFrame(w, h, n);
      }
      ASSERT_EQ(WriteAviFrame(avi, frame, w, h, 0, false), 0) << n;
    }
    FreeBitMap(frame);
    ASSERT_EQ(CloseAviWriter(avi), 0);
  }
};

TEST_F(AviWriter, FilesWalkAndProbe) {
  struct Case {
    const char* name;
    int32_t rate, w, h, frames;
    uint64_t firstLimit, laterLimit;
    uint32_t riffs, slots;
  };
  // A riffs value of 0 means "more than two" and slots 0 means "not checked". The index chunk has
  // room for (16376 − 24) / 8 = 2044 entries, so 2045 frames spill into a second slot.
  const Case cases[] = {
      {"25 fps", 25, 64, 48, 30, 1000000000, 2000000000, 1, 1},
      {"30 fps", 30, 33, 17, 12, 1000000000, 2000000000, 1, 1},
      {"1 fps", 1, 16, 16, 3, 1000000000, 2000000000, 1, 1},
      {"tiny RIFFs", 25, 32, 32, 40, 20000, 30000, 0, 0},
      {"a second pair of index slots", 100, 16, 16, 2045, 1000000000, 2000000000, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "a.avi";
    WriteFile(path, c.rate, c.w, c.h, c.frames, [&](vkAviWriter* w) {
      w->riffLimit = c.firstLimit;
      w->laterRiffLimit = c.laterLimit;
    });
    // At 25 fps, 44100 / 25 = 1764 audio frames per video frame.
    const Walk walk = WalkAvi(ReadAll(path), 44100 / c.rate);
    EXPECT_EQ(walk.frames, uint32_t(c.frames));
    if (c.riffs) { EXPECT_EQ(walk.riffs, c.riffs); }
    else { EXPECT_GT(walk.riffs, 2u); }
    if (c.slots) { EXPECT_EQ(walk.slots, c.slots); }
    // Without ffprobe, the walker's checks are all that run.
    if (!HaveTool("ffprobe")) continue;
    // The second probe uses -use_odml 0, so ffprobe must find the frames without the OpenDML
    // indexes.
    for (const char* odml : {"", "-use_odml 0 "}) {
      const std::string probe = RunOutput(std::string("ffprobe -v error ") + odml +
                                          "-count_frames -show_entries stream=codec_type,nb_read_frames -of csv=p=0 " + path);
      EXPECT_NE(probe.find("video," + std::to_string(c.frames)), std::string::npos) << odml << probe;
      EXPECT_NE(probe.find("audio"), std::string::npos) << probe;
    }
  }
}

TEST_F(AviWriter, FramesDecodeCloseToTheirSources) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const int32_t w = 96, h = 64, frames = 6;
  const std::string path = dir / "q.avi";
  WriteFile(path, 25, w, h, frames);
  const std::string raw = dir / "q.rgb";
  // passthrough keeps exactly one output frame per stored frame, which the size check below relies
  // on.
  ASSERT_TRUE(picturetools::RunTool("ffmpeg -v error -y -i " + path + " -vsync passthrough -f rawvideo -pix_fmt rgb24 " + raw));
  const std::string bytes = ReadAll(raw);
  ASSERT_EQ(bytes.size(), size_t(w) * h * 3 * frames);
  for (int32_t n = 0; n < frames; n++) {
    vkBitMap* src = MakeFrame(w, h, n);
    double sq = 0;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        const uint32_t s = reinterpret_cast<uint32_t*>(src->pixels + size_t(y) * src->bytesPerRow)[x];
        const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data()) + ((size_t(n) * h + y) * w + x) * 3;
        for (int ch = 0; ch < 3; ch++) {
          // ch = 0, 1, 2 shifts by 16, 8 and 0. This takes red, green and blue in the same order
          // as rgb24.
          const double e = double(s >> (16 - 8 * ch) & 255) - d[ch];
          sq += e * e;
        }
      }
    FreeBitMap(src);
    // 38 dB allows a mean squared error of at most 65025 / 10^3.8 ≈ 10.3 per sample.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (sq / (w * h * 3)));
    EXPECT_GE(psnr, 38.0) << "frame " << n;
  }
}

TEST_F(AviWriter, RatesAndSizes) {
  struct Case {
    int32_t rate, w, h, status;
    uint32_t audioFrames;
  };
  // Accepted rates give 44100 / rate audio frames per video frame: 1764, 1470 and 441. The refused
  // 24 and 8 do not divide 44100 evenly. Zero, negative, very large rates and a zero width are
  // refused with 1055.
  const Case cases[] = {{25, 8, 8, 0, 1764},     {30, 8, 8, 0, 1470},     {24, 8, 8, 1055, 0},
                        {8, 8, 8, 1055, 0},       {2000000, 8, 8, 1055, 0}, {0, 8, 8, 1055, 0},
                        {-5, 8, 8, 1055, 0},      {100, 8, 8, 0, 441},     {25, 0, 8, 1055, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " fps " << c.w << "x" << c.h);
    vkAviWriter* avi = nullptr;
    EXPECT_EQ(OpenAviWriter((dir / "r.avi").c_str(), c.rate, 0, c.w, c.h, 80, false, false, "", nullptr,
                            jpegencode::Encode, &avi), c.status);
    if (c.status) {
      EXPECT_EQ(avi, nullptr);
      continue;
    }
    EXPECT_EQ(avi->audioFramesPerFrame, c.audioFrames);
    EXPECT_EQ(CloseAviWriter(avi), 0);
  }
  // No frame at all: a valid, empty file.
  vkAviWriter* avi = nullptr;
  ASSERT_EQ(OpenAviWriter((dir / "empty.avi").c_str(), 25, 0, 8, 8, 80, false, false, "", nullptr,
                          jpegencode::Encode, &avi), 0);
  EXPECT_EQ(CloseAviWriter(avi), 0);
  const std::string empty = ReadAll(dir / "empty.avi");
  // With no frames, the walk still succeeds: zero chunks, zero index slots used and zero
  // durations.
  EXPECT_EQ(WalkAvi(empty, 1764).frames, 0u);
  // avih's second field sits at 32 + 4.
  EXPECT_EQ(U32(empty, 32 + 4), 0u) << "max bytes per second";
  // A folder that does not exist, and a full disk.
  EXPECT_EQ(OpenAviWriter((dir / "no/such.avi").c_str(), 25, 0, 8, 8, 80, false, false, "", nullptr,
                          jpegencode::Encode, &avi), 1052);
  // /dev/full accepts opens but fails every write. Where it is absent, this part is skipped.
  if (std::ifstream("/dev/full").good()) {
    // The header already fails to reach the disk; were it buffered, the
    // frames or the close would say so.
    const int32_t opening =
        OpenAviWriter("/dev/full", 25, 0, 64, 64, 80, false, false, "", nullptr, jpegencode::Encode, &avi);
    // The failure can appear at open, with avi left null, or at the latest by the close. Either
    // way the status is 1052.
    if (opening == 0) {
      vkBitMap* f = MakeFrame(64, 64, 0);
      int32_t status = 0;
      for (int i = 0; i < 50 && !status; i++) status = WriteAviFrame(avi, f, 64, 64, 0, false);
      EXPECT_EQ(CloseAviWriter(avi), 1052);
      FreeBitMap(f);
    } else {
      EXPECT_EQ(opening, 1052);
      EXPECT_EQ(avi, nullptr);
    }
  }
}

// An encoder that keeps what it was given and returns a fixed JPEG of 1,001
// bytes (a JFIF APP0 segment, then filler).
struct Recorder {
  std::vector<uint32_t> lastInput;
  int32_t calls = 0;
  // Rows are read with a stride of rowBytes / 4, so any row padding is left out of lastInput.
  int operator()(const uint32_t* pixels, int32_t rowBytes, int32_t w, int32_t h, int32_t, std::vector<uint8_t>* out) {
    calls++;
    lastInput.clear();
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) lastInput.push_back(pixels[size_t(y) * (rowBytes / 4) + x]);
    // This yields 1,001 bytes of 0x55 behind an SOI marker and an APP0 segment of length 16 named
    // JFIF.
    out->assign(1001, 0x55);
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    std::memcpy(out->data(), head, sizeof head);
    return 0;
  }
};

TEST_F(AviWriter, FrameContentsRepeatsTimedWritesAndPointer) {
  Recorder recorder;
  vkAviWriter* avi = nullptr;
  const std::string path = dir / "p.avi";
  // std::ref makes the writer call this same recorder, so its calls and lastInput can be checked
  // afterwards.
  ASSERT_EQ(OpenAviWriter(path.c_str(), 25, 0, 40, 30, 80, false, true, "Pointer", nullptr, std::ref(recorder), &avi), 0);
  avi->pointer = {true, false, 10, 8};
  vkBitMap* white = AllocArgbBitMap(40, 30);
  std::memset(white->pixels, 0xFF, size_t(white->bytesPerRow) * 30);
  // The arrow's tip stands at the pointer; the frame itself is unchanged.
  ASSERT_EQ(WriteAviFrame(avi, white, 40, 30, 0, false), 0);
  ASSERT_EQ(recorder.lastInput.size(), 1200u);
  // The index 8 × 40 + 10 is row 8, column 10, the pointer's position. The encoder saw black
  // there, while the bitmap itself stays white.
  EXPECT_EQ(recorder.lastInput[8 * 40 + 10] & 0xFFFFFF, 0u);
  EXPECT_EQ(recorder.lastInput[10 * 40 + 11] & 0xFFFFFF, 0xFFFFFFu);  // inside the arrow, white
  EXPECT_EQ(recorder.lastInput[0] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(ReadBitMapPixel(white, 10, 8) & 0xFFFFFF, 0xFFFFFFu);
  // Busy, and past the frame's corner: cut, no writes outside.
  avi->pointer = {true, true, 38, 28};
  ASSERT_EQ(WriteAviFrame(avi, white, 40, 30, 0, false), 0);
  avi->pointer = {false, false, 0, 0};
  // A smaller source is scaled to the video size.
  vkBitMap* small = AllocArgbBitMap(10, 10);
  std::memset(small->pixels, 0, size_t(small->bytesPerRow) * 10);
  ASSERT_EQ(WriteAviFrame(avi, small, 10, 10, 0, false), 0);
  EXPECT_EQ(recorder.lastInput.size(), 1200u);
  // The 10 × 10 black source is scaled to 40 × 30. Index 600 is row 15, column 0.
  EXPECT_EQ(recorder.lastInput[600] & 0xFFFFFF, 0u);
  // Timed writes repeat the last picture without encoding; one after a
  // repaint request writes nothing for no time.
  const int32_t encoded = recorder.calls;
  struct Timed {
    int32_t ms;
    bool atLeastOne, repaint;
    uint32_t frames;
  };
  // At 25 fps a frame lasts 40 ms, so 120 ms writes 3 frames and 80 ms writes 2. With a pending
  // repaint, a zero-length write adds nothing even when at least one frame is asked for.
  const Timed timed[] = {{120, false, false, 3}, {30, false, false, 0}, {0, true, false, 1},
                         {0, false, false, 0},   {0, true, true, 0},    {80, false, true, 2}};
  for (const Timed& t : timed) {
    SCOPED_TRACE(t.ms);
    const uint32_t before = avi->totalFrames;
    avi->repaintRequest = t.repaint;
    EXPECT_EQ(WriteAviFramesForTime(avi, t.ms, t.atLeastOne), 0);
    EXPECT_EQ(avi->totalFrames - before, t.frames);
    // Every timed write clears the repaint request, whether it wrote frames or not.
    EXPECT_FALSE(avi->repaintRequest);
  }
  EXPECT_EQ(recorder.calls, encoded);
  ASSERT_EQ(CloseAviWriter(avi), 0);
  FreeBitMap(white);
  FreeBitMap(small);
  // Every chunk is the 1,001-byte JPEG padded to 1,004 with zeros, marked AVI1.
  const Walk walk = WalkAvi(ReadAll(path), 1764);
  // The total is the three encoded frames plus the 3 + 1 + 2 repeats from the timed writes, nine
  // frames.
  EXPECT_EQ(walk.frames, 9u);
  for (const std::string& chunk : walk.videoChunks) {
    ASSERT_EQ(chunk.size(), 1004u);
    // The walker sees AVI1 where the encoder wrote JFIF, in bytes 6 to 9, and the padding up to
    // 1,004 is zeros.
    EXPECT_EQ(chunk.substr(6, 4), "AVI1");
    EXPECT_EQ(chunk.substr(1001), std::string(3, '\0'));
  }
}

}  // namespace
