// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The decoder process on its own: its messages, its confinement, and the real
// program decoding clips into the shared ring, refusing what is no clip, and
// taken back by a kill when a file hangs the library.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClipFiles.h"
#include "ConfinedClips.h"
#include "DecoderProcess.h"
#include "DecoderProtocol.h"
#include "DecoderSandbox.h"
#include "SharedRing.h"
#include "SoundFile.h"
#include "TempDir.h"
#include "TestClips.h"

namespace mc::decoder {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::TempDir;

// --- Messages --------------------------------------------------------------------

TEST(DecoderProtocol, EveryKindRoundTripsAndNoMalformedPacketDecodes) {
  Message format = makeMessage(MessageKind::Format, 7);
  format.format = {SampleKind::Int32, 96000, 3, 123456, {1, 2, 5}};
  format.file = {42, 4242};
  format.ringBytes = 1 << 20;
  for (const Message& sent :
       {makeMessage(MessageKind::Open, 1, "/clips/a b\\c.wav"), makeMessage(MessageKind::Close, 2),
        format, makeMessage(MessageKind::Failed, 3, "no sound in it"),
        makeMessage(MessageKind::Closed, 4), makeMessage(MessageKind::Ready, 0)}) {
    const auto back = decode(encode(sent));
    ASSERT_TRUE(back) << static_cast<int>(sent.kind);
    EXPECT_EQ(back->kind, sent.kind);
    EXPECT_EQ(back->session, sent.session);
    EXPECT_EQ(back->text, sent.text);
    EXPECT_EQ(back->format.kind, sent.format.kind);
    EXPECT_EQ(back->format.rate, sent.format.rate);
    EXPECT_EQ(back->format.channels, sent.format.channels);
    EXPECT_EQ(back->format.frames, sent.format.frames);
    EXPECT_EQ(back->format.channelMap, sent.format.channelMap);
    EXPECT_EQ(back->file, sent.file);
    EXPECT_EQ(back->ringBytes, sent.ringBytes);
  }

  const std::vector<unsigned char> whole = encode(format);
  for (std::size_t cut = 0; cut < whole.size(); ++cut)
    EXPECT_FALSE(decode({whole.data(), cut})) << "cut to " << cut << " bytes";
  std::vector<unsigned char> longer = whole;
  longer.push_back(0);
  EXPECT_FALSE(decode(longer)) << "a byte past the end";

  struct Bad {
    const char* name;
    void (*spoil)(Message&);
  };
  for (const Bad& bad : {
           Bad{"no channels", [](Message& m) { m.format.channels = 0; }},
           Bad{"no rate", [](Message& m) { m.format.rate = -1; }},
           Bad{"no frames", [](Message& m) { m.format.frames = 0; }},
           Bad{"more places than channels",
               [](Message& m) {
                 m.format.channelMap = {1, 2, 3, 4};
               }},
           Bad{"an unknown sample kind", [](Message& m) { m.format.kind = SampleKind(9); }},
       }) {
    Message m = format;
    bad.spoil(m);
    EXPECT_FALSE(decode(encode(m))) << bad.name;
  }
  std::vector<unsigned char> unknownKind = encode(makeMessage(MessageKind::Close, 1));
  unknownKind[0] = 99;
  EXPECT_FALSE(decode(unknownKind));
}

// --- The filter --------------------------------------------------------------------

// What a confined child could do, one bit a failure, as its exit status.
int confinedChildTries(const std::string& readable) {
  std::string why;
  if (!confineDecoder(why)) return 1;
  int failures = 0;
  // A call counts as refused only when it fails with EPERM. Any other errno is recorded as a
  // failure. So is a call that kills the child instead of returning, since the parent asserts a
  // normal exit.
  const auto refused = [](int rc) { return rc < 0 && errno == EPERM; };
  // The new file goes beside the readable one, in a directory the test can write to, so only the
  // filter can stop its creation.
  const std::string written = readable + ".new";
  if (!refused(::open(written.c_str(), O_WRONLY | O_CREAT, 0600))) failures |= 2;
  if (!refused(::open(readable.c_str(), O_RDWR))) failures |= 4;
  if (!refused(::socket(AF_UNIX, SOCK_STREAM, 0))) failures |= 8;
  // execv needs a null-terminated argument array and returns -1 only when the call did not replace
  // the process.
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  if (!refused(::execv("/bin/true", argv))) failures |= 16;
  // fork returns a pid_t; the cast lets the same EPERM check apply to it.
  if (!refused(static_cast<int>(::fork()))) failures |= 32;
  // Reading has to keep working under confinement: the parent wrote "RIFF", so the first byte read
  // must be 'R'.
  const int fd = ::open(readable.c_str(), O_RDONLY | O_CLOEXEC);
  char byte = 0;
  if (fd < 0 || ::read(fd, &byte, 1) != 1 || byte != 'R') failures |= 64;
  // The bits add up to at most 127, so they fit in an exit status without loss.
  return failures;
}

// The checks run in a forked child, so whatever confineDecoder applies lands on the child and the
// test process keeps its own rights.
TEST(DecoderSandbox, RefusesWritingSocketsExecAndNewProcessesAndStillReads) {
  TempDir dir;
  const std::string readable = dir / "readable.wav";
  std::ofstream(readable) << "RIFF";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the atexit handlers and gtest state copied from the parent; the exit status
  // carries the failure bits.
  if (child == 0) ::_exit(confinedChildTries(readable));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // If the filter killed the child rather than refusing with an error, this assertion fails and no
  // bits are read.
  ASSERT_TRUE(WIFEXITED(status));
  const int failures = WEXITSTATUS(status);
  EXPECT_EQ(failures & 1, 0) << "the filter did not load";
  EXPECT_EQ(failures & 2, 0) << "a file was created";
  EXPECT_EQ(failures & 4, 0) << "a file was opened for writing";
  EXPECT_EQ(failures & 8, 0) << "a socket was made";
  EXPECT_EQ(failures & 16, 0) << "exec was not refused";
  EXPECT_EQ(failures & 32, 0) << "fork was not refused";
  EXPECT_EQ(failures & 64, 0) << "a read-only open and read failed";
  // This confirms from outside that the refused create left no file behind.
  EXPECT_FALSE(std::filesystem::exists(readable + ".new"));
}

// --- The real decoder --------------------------------------------------------------

// A decoder started and confined: it has said Ready.
std::unique_ptr<DecoderProcess> startDecoder() {
  std::string why;
  // start explains any failure in why, which is printed with the expectation.
  auto decoder = DecoderProcess::start(MC_DECODER_BINARY, why);
  EXPECT_TRUE(decoder) << why;
  if (!decoder) return nullptr;
  // An empty await result means no message came within 5 s. A wrong or missing Ready is only an
  // expectation failure, so callers' ASSERT_TRUE(decoder) stops the test only when start failed.
  const auto ready = decoder->await(5s);
  EXPECT_TRUE(ready && ready->kind == MessageKind::Ready) << "no Ready from the decoder";
  return decoder;
}

// The directory iterator holds a descriptor of its own while counting, so counts are compared only
// with counts taken the same way.
int openDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

// Everything the decoder puts in the ring for one session, as the player
// takes it: room told after each take, woken by the sound eventfd.
std::vector<unsigned char> drainRing(DecoderProcess& decoder, const Message& format, RingEnd& how) {
  // The consumer reads the ring the decoder shares. It is sized by ringBytes from the Format
  // message and steps in whole frames of frameBytes each.
  RingConsumer ring(decoder.ring(), format.ringBytes, format.format.frameBytes());
  std::vector<unsigned char> out;
  // Up to 4096 frames are taken per call; for 16-bit stereo a frame is 4 bytes, so the piece is
  // 16384 bytes.
  std::vector<unsigned char> piece(4096 * format.format.frameBytes());
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    const std::size_t got = ring.take(piece.data(), piece.size());
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    // After every non-empty take the decoder is told there is room again; a clip longer than the
    // ring would otherwise stall once the ring filled.
    if (got > 0) {
      decoder.tellRoom();
      continue;
    }
    // The end is checked only after an empty take. An end flag while bytes are still available
    // means the last bytes remain, so the loop goes round to take them.
    how = ring.ended();
    if (how != RingEnd::No && ring.available() == 0) return out;
    // When askToBeTold says to wait, the loop sleeps at most 1 s on the sound descriptor, then
    // clears it so an old signal does not end the next poll at once.
    if (ring.askToBeTold()) {
      pollfd fd{decoder.soundFd(), POLLIN, 0};
      ::poll(&fd, 1, 1000);
      decoder.clearSound();
    }
  }
  // On timeout, how keeps the last value seen and the partial bytes are returned, so the caller's
  // comparisons still report what arrived.
  ADD_FAILURE() << "the clip did not end within 10 s";
  return out;
}

// This reference decode runs in this process through SoundFile, for byte-for-byte comparison with
// what the confined decoder puts in the ring.
std::vector<unsigned char> decodedInProcess(const std::string& path) {
  std::string why;
  const auto clip = SoundFile::open(path, why);
  EXPECT_TRUE(clip) << why;
  if (!clip) return {};
  std::vector<unsigned char> out(static_cast<std::size_t>(clip->format().frames) *
                                 clip->format().frameBytes());
  // read returns a count of frames, turned into bytes here. For example, 3 s at 44100 Hz, 16-bit
  // stereo gives 132300 frames, which is 529200 bytes.
  out.resize(clip->read(out.data(), static_cast<std::size_t>(clip->format().frames)) *
             clip->format().frameBytes());
  return out;
}

// One decoder serves three sessions in turn, each opened, drained and closed before the next is
// opened.
TEST(Decoder, DecodesClipsAsTheLibraryDoesOneSessionAfterAnother) {
  TempDir dir;
  struct Row {
    const char* name;
    int format;
    int rate;
    int channels;
    int milliseconds;
  };
  // Longer than the ring (2 s), so that it wraps and waits for room.
  const Row rows[] = {
      {"pcm16_44k_stereo_3s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3000},
      {"float_48k_mono_1s.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 1000},
      {"pcm24_8k_6ch_2500ms.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000, 6, 2500},
  };
  const auto decoder = startDecoder();
  ASSERT_TRUE(decoder);
  // Sessions are numbered from 1 upward; each reply must carry the number of the message it
  // answers.
  std::uint64_t session = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / row.name;
    // writeTone takes the path, the length in milliseconds, the tone frequency, the sound format,
    // the rate and the channel count.
    ASSERT_TRUE(test::writeTone(path, row.milliseconds, 440, row.format, row.rate, row.channels));
    ASSERT_TRUE(decoder->send(makeMessage(MessageKind::Open, ++session, path)));
    const auto format = decoder->await(1s);
    ASSERT_TRUE(format);
    ASSERT_EQ(format->kind, MessageKind::Format) << format->text;
    EXPECT_EQ(format->session, session);
    EXPECT_EQ(format->format.rate, row.rate);
    EXPECT_EQ(format->format.channels, row.channels);
    // The expected frames are rate × ms / 1000; for the six-channel row that is 8000 × 2500 / 1000
    // = 20000.
    EXPECT_EQ(format->format.frames, row.rate * row.milliseconds / 1000);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Format must name the opened file by the device and inode that stat reports for the path.
    EXPECT_EQ(format->file, (FileId{st.st_dev, st.st_ino}));
    RingEnd how = RingEnd::No;
    const std::vector<unsigned char> decoded = drainRing(*decoder, *format, how);
    // The ring must report a complete end, not merely any end.
    EXPECT_EQ(how, RingEnd::Whole);
    // The bytes must equal the in-process decode exactly; the size is printed on a mismatch.
    EXPECT_TRUE(decoded == decodedInProcess(path)) << decoded.size() << " bytes";
    ASSERT_TRUE(decoder->send(makeMessage(MessageKind::Close, session)));
    const auto closed = decoder->await(1s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, MessageKind::Closed);
    EXPECT_EQ(closed->session, session);
  }
}

TEST(Decoder, ACloseMidClipClosesTheFileAtOnce) {
  TempDir dir;
  const std::string path = dir / "long.wav";
  // Twenty seconds of 44.1 kHz stereo is far more than the ring holds. Since nothing is drained,
  // the decoder is waiting for room when Close arrives.
  ASSERT_TRUE(test::writeTone(path, 20000, 440, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2));
  const auto decoder = startDecoder();
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(decoder->send(makeMessage(MessageKind::Open, 1, path)));
  const auto format = decoder->await(1s);
  ASSERT_TRUE(format && format->kind == MessageKind::Format);
  // The ring fills and the decoder waits for room; the file stays open.
  const std::string fdDir = "/proc/" + std::to_string(decoder->pid()) + "/fd";
  const auto holdsClip = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(fdDir)) {
      std::error_code ec;
      // The error_code overload keeps a descriptor that closes mid-scan from throwing; it then
      // simply fails to match.
      if (std::filesystem::read_symlink(entry.path(), ec) == path) return true;
    }
    return false;
  };
  EXPECT_TRUE(holdsClip());
  ASSERT_TRUE(decoder->send(makeMessage(MessageKind::Close, 1)));
  const auto closed = decoder->await(1s);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->kind, MessageKind::Closed);
  // This is checked as soon as Closed arrives, so the decoder must have closed the file before
  // answering.
  EXPECT_FALSE(holdsClip());
}

TEST(Decoder, RunsConfinedWithNoNewPrivilegesAndOnlyItsDescriptors) {
  const auto decoder = startDecoder();
  ASSERT_TRUE(decoder);
  // It confines itself before it says Ready.
  std::ifstream status("/proc/" + std::to_string(decoder->pid()) + "/status");
  std::string line;
  std::string noNewPrivs;
  std::string seccomp;
  while (std::getline(status, line)) {
    // rfind from position 0 tests whether the line starts with the prefix.
    if (line.rfind("NoNewPrivs:", 0) == 0) noNewPrivs = line;
    if (line.rfind("Seccomp:", 0) == 0) seccomp = line;
  }
  EXPECT_EQ(noNewPrivs, "NoNewPrivs:\t1");
  // Seccomp mode 2 is filter mode. NoNewPrivs 1 is the flag that an unprivileged process needs set
  // before it may load a filter.
  EXPECT_EQ(seccomp, "Seccomp:\t2");
  std::vector<int> fds;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(decoder->pid()) + "/fd"))
    fds.push_back(std::stoi(entry.path().filename().string()));
  std::sort(fds.begin(), fds.end());
  // The expected set is exactly stdio plus the four descriptors at fixed numbers; any descriptor
  // leaked from the test process would show up here.
  EXPECT_EQ(fds, (std::vector<int>{0, 1, 2, kControlFd, kRingFd, kSoundFd, kRoomFd}));
}

TEST(Decoder, AnswersAFileThatIsNoClipWithItsReason) {
  TempDir dir;
  std::ofstream(dir / "text.wav") << "this is no sound\n";
  std::ofstream(dir / "empty.wav");
  std::filesystem::create_directory(dir / "folder.wav");
  // No writer ever opens this FIFO, yet its answer must still come within 1 s.
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  struct Row {
    const char* name;
    const char* why;
  };
  const auto decoder = startDecoder();
  ASSERT_TRUE(decoder);
  std::uint64_t session = 0;
  for (const Row& row :
       {Row{"missing.wav", "No such file or directory"}, Row{"empty.wav", "empty file"},
        Row{"text.wav", "Format not recognised"}, Row{"folder.wav", "is a directory"},
        Row{"pipe.wav", "not a regular file"}}) {
    ASSERT_TRUE(decoder->send(makeMessage(MessageKind::Open, ++session, dir / row.name)));
    const auto answer = decoder->await(1s);
    ASSERT_TRUE(answer) << row.name;
    EXPECT_EQ(answer->kind, MessageKind::Failed) << row.name;
    EXPECT_EQ(answer->session, session);
    // The reason is matched as a substring, so it may sit inside longer text.
    EXPECT_NE(answer->text.find(row.why), std::string::npos) << row.name << ": " << answer->text;
  }
}

// A 52-byte WAV whose INFO list holds a sub-chunk of size 0xFFFFFFF7: its
// padded size wraps, and libsndfile rereads the same sub-chunk for ever
// inside the open.
const std::vector<unsigned char> kLibraryLoopsForEver = {
    0x52, 0x49, 0x46, 0x46, 0x34, 0x01, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x49,
    0x4e, 0x46, 0x4f, 0x14, 0xff, 0x00, 0x10, 0x09, 0x00, 0xff, 0xf7, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xf7, 0xff, 0xff, 0xff, 0xff, 0xa2, 0xff, 0xff, 0x00, 0x63, 0x00, 0x00};

TEST(Decoder, AFileThatHangsTheLibraryCostsOnlyTheDecoderTheKillTakesBack) {
  TempDir dir;
  const std::string path = dir / "b.wav";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(kLibraryLoopsForEver.data()),
             static_cast<std::streamsize>(kLibraryLoopsForEver.size()));
  // This count is taken before the decoder exists. The comparison after the scope then shows that
  // start, kill and reap together release every descriptor this process opened.
  const int descriptorsBefore = openDescriptors();
  {
    const auto decoder = startDecoder();
    ASSERT_TRUE(decoder);
    ASSERT_TRUE(decoder->send(makeMessage(MessageKind::Open, 1, path)));
    // No reply within 1 s means the decoder is stuck inside the library's open.
    EXPECT_FALSE(decoder->await(1s)) << "the library answered after all";
    const auto killed = Clock::now();
    decoder->kill();
    // A pidfd becomes readable when its process ends, so poll returning 1 within 1 s shows the
    // kill took effect.
    pollfd fd{decoder->pidFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 1000), 1) << "still running 1 s after the kill";
    // reap collects the ended process, so no zombie is left behind.
    EXPECT_TRUE(decoder->reap());
    EXPECT_LT(Clock::now() - killed, 1s);
  }
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// --- The pool of decoders, as the player uses it ------------------------------------

// Wake-ups of a clip's source, as the sound loop would get them.
class Wakes {
 public:
  std::function<void()> callback() {
    // The callback captures this, so the Wakes object must outlive every source that may call it.
    return [this] {
      const std::lock_guard<std::mutex> lock(lock_);
      ++count_;
      changed_.notify_all();
    };
  }
  void waitForOne(std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> lock(lock_);
    // A wake that came before the wait is not lost: count_ is already above seen_, so the wait
    // returns at once.
    changed_.wait_for(lock, within, [&] { return count_ > seen_; });
    // Every wake so far is marked seen, whether the wait succeeded or timed out.
    seen_ = count_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
  int seen_ = 0;
};

// All of a started clip's sound, taken as the sound loop takes it.
std::vector<unsigned char> takeAll(ClipSource& source, Wakes& wakes,
                                   std::chrono::milliseconds within = 10000ms) {
  std::vector<unsigned char> out;
  unsigned char piece[16384];
  const auto deadline = Clock::now() + within;
  // The loop stops when the source is drained or the deadline passes; callers check drained() to
  // tell the two apart.
  while (!source.drained() && Clock::now() < deadline) {
    if (const std::size_t got = source.take(piece, sizeof piece)) {
      out.insert(out.end(), piece, piece + got);
      continue;
    }
    // A wake is asked for only after an empty take. The 500 ms wait bounds the cost of a wake that
    // never comes.
    source.askToWake();
    wakes.waitForOne(500ms);
  }
  return out;
}

int threadsNow() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

// /proc/<pid> stays while a process is a zombie, so gone here means the process was also reaped.
bool processGone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Whether one of the processes has ended within a second.
bool oneEndsWithinASecond(const std::vector<pid_t>& processes) {
  const auto deadline = Clock::now() + 1s;
  // Checks every 10 ms; it is true as soon as any one of the listed pids is gone.
  while (!std::any_of(processes.begin(), processes.end(), processGone)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A short clip in a folder of the test's own, made once.
std::string goodClip() {
  // The static TempDir lasts for the whole test program, so the clip is written on the first call
  // and reused after that.
  static const TempDir dir;
  const std::string path = dir / "good.wav";
  if (!std::filesystem::exists(path)) test::writeTone(path, 200);
  return path;
}

DecoderOptions testOptions() {
  DecoderOptions options;
  options.program = MC_DECODER_BINARY;
  // With two decoders, two clips can be served before any decoder must come back.
  options.decoders = 2;
  return options;
}

void writeLibraryLoop(const std::string& path) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(kLibraryLoopsForEver.data()),
             static_cast<std::streamsize>(kLibraryLoopsForEver.size()));
}

TEST(ConfinedClips, PlayClipsThroughWarmDecodersThatComeBackAfterEachClip) {
  TempDir dir;
  const std::string path = dir / "tone.wav";
  ASSERT_TRUE(test::writeTone(path, 2500, 440, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2));
  const std::vector<unsigned char> expected = decodedInProcess(path);
  ConfinedClips clips(testOptions());
  clips.start();
  std::vector<pid_t> decoders;
  // Six plays across two decoders make each decoder serve several clips in turn.
  for (int play = 0; play < 6; ++play) {
    SCOPED_TRACE(play);
    std::unique_ptr<Clip> clip = clips.open(path, "play");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->format().rate, 44100);
    EXPECT_EQ(clip->format().frames, 44100 * 25 / 10);
    Wakes wakes;
    const std::shared_ptr<ClipSource> source = clip->start(wakes.callback());
    ASSERT_TRUE(source);
    EXPECT_TRUE(takeAll(*source, wakes) == expected);
    // The pids are noted after the first play and compared at the end; any restarted decoder would
    // change them.
    if (play == 0) decoders = clips.decoderProcesses();
  }
  // Warm: the same decoders served every play, none was started anew.
  EXPECT_EQ(clips.decoderProcesses(), decoders);
}

TEST(ConfinedClips, AFileThatHangsTheLibraryFailsItsOpenAndItsDecoderIsReplaced) {
  TempDir dir;
  const std::string hang = dir / "b.wav";
  writeLibraryLoop(hang);
  const std::string good = dir / "good.wav";
  ASSERT_TRUE(test::writeTone(good, 300));
  DecoderOptions options = testOptions();
  ConfinedClips clips(options);
  clips.start();
  // A good open succeeds before anything is counted, so the baseline includes a warm pool.
  ASSERT_TRUE(clips.open(good, "play"));  // the decoders are up
  const int descriptors = openDescriptors();
  const int threads = threadsNow();
  for (int play = 0; play < 3; ++play) {
    SCOPED_TRACE(play);
    ASSERT_TRUE(test::decodersReady(clips, options.decoders));  // none waited for
    const std::vector<pid_t> before = clips.decoderProcesses();
    testing::internal::CaptureStderr();
    const auto called = Clock::now();
    EXPECT_FALSE(clips.open(hang, "play"));
    const auto returned = Clock::now();
    const std::string said = testing::internal::GetCapturedStderr();
    // open must wait at least the full probeTimeout and return within 200 ms after it.
    EXPECT_GE(returned - called, options.probeTimeout);
    EXPECT_LT(returned - called, options.probeTimeout + 200ms);
    EXPECT_NE(said.find("cannot play " + hang + ": its header was not read within 0.4 s"),
              std::string::npos)
        << said;
    // The spinning decoder is gone within a second, and another serves.
    EXPECT_TRUE(oneEndsWithinASecond(before));
    EXPECT_TRUE(clips.open(good, "play"));
  }
  // After three replacements the counts match the baseline, so each killed decoder's descriptors
  // and any threads spent on it were released.
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_EQ(threadsNow(), threads);
}

TEST(ConfinedClips, ADecoderWhoseReadsStallIsKilledAndItsClipEnds) {
  TempDir dir;
  const std::string path = dir / "stuck.wav";
  ASSERT_TRUE(test::writeTone(path, 10000, 440, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2));
  // The decoders (not this test) read through the slow-read shim: past the
  // first 64 KiB every read of the clip waits 20 s.
  ASSERT_EQ(::setenv("LD_PRELOAD", MC_SLOW_READ_SHIM, 1), 0);
  ASSERT_EQ(::setenv("MC_SLOW_READ_MATCH", "stuck.wav", 1), 0);
  ASSERT_EQ(::setenv("MC_SLOW_READ_MS", "20000", 1), 0);
  // The first 65536 bytes of the clip read at normal speed, and every read after that is slowed.
  ASSERT_EQ(::setenv("MC_SLOW_READ_AFTER", "65536", 1), 0);
  // A preloaded library goes before a sanitizer's runtime.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions = sanitizer != nullptr ? sanitizer : "";
  // The flag is appended to any existing options rather than replacing them, and the old value is
  // restored below.
  ASSERT_EQ(::setenv("ASAN_OPTIONS", (asanOptions + ":verify_asan_link_order=0").c_str(), 1), 0);
  DecoderOptions options = testOptions();
  options.stallLimit = 1000ms;
  ConfinedClips clips(options);
  clips.start();
  std::unique_ptr<Clip> clip = clips.open(path, "play");
  // The variables are removed right after the open, so the test process gets its own environment
  // back.
  for (const char* name :
       {"LD_PRELOAD", "MC_SLOW_READ_MATCH", "MC_SLOW_READ_MS", "MC_SLOW_READ_AFTER"})
    ::unsetenv(name);
  if (sanitizer != nullptr) {
    ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  ASSERT_TRUE(clip);
  const std::vector<pid_t> before = clips.decoderProcesses();
  Wakes wakes;
  const std::shared_ptr<ClipSource> source = clip->start(wakes.callback());
  ASSERT_TRUE(source);
  testing::internal::CaptureStderr();
  const auto started = Clock::now();
  const std::vector<unsigned char> heard = takeAll(*source, wakes, 5000ms);
  const auto ended = Clock::now();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(source->drained()) << "still playing after 5 s";
  // Only the fast first 64 KiB can arrive, so what is heard stays under twice that.
  EXPECT_LT(heard.size(), std::size_t{65536} * 2);
  // Killed once the room made for it has gone unused for the limit: not
  // before, and not a look later.
  EXPECT_GE(ended - started, options.stallLimit);
  // The clip must end no sooner than stallLimit and no later than one second past it.
  EXPECT_LT(ended - started, options.stallLimit + 1000ms);
  EXPECT_NE(said.find(path + ": decoding made no progress for 1.0 s; its decoder was stopped"),
            std::string::npos)
      << said;
  // The stalled decoder's process must be gone and reaped within a second.
  EXPECT_TRUE(oneEndsWithinASecond(before));
}

TEST(ConfinedClips, TheAlertIsDecodedAheadAndPlaysFromMemory) {
  TempDir dir;
  const std::string bell = dir / "bell.wav";
  ASSERT_TRUE(test::writeTone(bell, 500, 880, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2));
  const std::string hang = dir / "b.wav";
  writeLibraryLoop(hang);
  struct Row {
    std::string alert;
    bool kept;
  };
  // Three rows: a good clip is kept, while a file that hangs the library and a missing file are
  // dropped with a message.
  for (const Row& row : {Row{bell, true}, Row{hang, false}, Row{dir / "missing.oga", false}}) {
    SCOPED_TRACE(row.alert);
    DecoderOptions options = testOptions();
    options.alertPath = row.alert;
    testing::internal::CaptureStderr();
    ConfinedClips clips(options);
    // The alert cannot exist before start, since only the decoders decode it.
    EXPECT_FALSE(clips.alert()) << "decoded before the decoders start";
    clips.start();
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline && !clips.alert()) std::this_thread::sleep_for(10ms);
    std::unique_ptr<Clip> alert = clips.alert();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(alert != nullptr, row.kept) << said;
    if (!row.kept) {
      EXPECT_NE(said.find("cannot use " + row.alert + " as the alert"), std::string::npos) << said;
      continue;
    }
    // A kept alert must produce nothing on stderr.
    EXPECT_EQ(said, "");
    Wakes wakes;
    const std::shared_ptr<ClipSource> source = alert->start(wakes.callback());
    // The alert plays from memory, and its bytes must equal a direct in-process decode of the
    // bell.
    EXPECT_TRUE(takeAll(*source, wakes) == decodedInProcess(bell));
  }
}

// Every file that ever troubled the library (the fuzz corpus, the inputs
// that once broke something, and those that hang the library for ever),
// through the real decoders against the distribution's library: each ends
// as a clean failure or a clean decode within the bounds, none as a hang.
TEST(ConfinedClips, EveryFuzzInputEndsCleanlyWithinTheBounds) {
  DecoderOptions options = testOptions();
  options.stallLimit = 1000ms;
  ConfinedClips clips(options);
  clips.start();
  int files = 0;
  for (const char* folder : {"corpus", "regressions", "hangs"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(MC_FUZZ_DIR) + "/" + folder)) {
      const std::string path = entry.path();
      SCOPED_TRACE(path);
      ++files;
      testing::internal::CaptureStderr();
      const auto called = Clock::now();
      std::unique_ptr<Clip> clip = clips.open(path, "play");
      // Every open returns within the probe bound, whether it succeeds or fails.
      EXPECT_LT(Clock::now() - called, options.probeTimeout + 200ms);
      if (clip) {
        Wakes wakes;
        const std::shared_ptr<ClipSource> source = clip->start(wakes.callback());
        ASSERT_TRUE(source);
        const auto started = Clock::now();
        const std::vector<unsigned char> sound = takeAll(*source, wakes, 10000ms);
        EXPECT_TRUE(source->drained());
        // Decoding must finish within a tenth of the clip's play time plus stallLimit plus 500 ms.
        // For a 2 s clip that is 0.2 + 1.0 + 0.5 = 1.7 s.
        const double seconds = static_cast<double>(clip->format().frames) / clip->format().rate;
        EXPECT_LT(Clock::now() - started,
                  std::chrono::duration<double>(seconds / 10) + options.stallLimit + 500ms)
            << sound.size() << " bytes";
      }
      // Captured stderr is discarded, since many inputs are expected to fail with a message.
      testing::internal::GetCapturedStderr();
    }
  }
  // This stops an empty or missing fuzz folder from passing with nothing checked.
  EXPECT_GT(files, 10);
  // After every bad input, the pool must still open a good clip.
  EXPECT_TRUE(clips.open(goodClip(), "play")) << "the decoders still serve";
}

// The player's own process never calls into libsndfile: it links none of it,
// and only its decoder program does.
TEST(ConfinedClips, ThePlayerCallsNoLibsndfileFunctionAndTheDecoderDoes) {
  // Counts undefined dynamic symbols starting with sf_ using nm and grep -c. It gives -1 when the
  // pipe cannot be opened or no number is read.
  const auto sndfileCalls = [](const std::string& program) {
    // The path is single-quoted for the shell, so spaces in it do not split the command.
    const std::string command = "nm -D --undefined-only '" + program + "' | grep -c ' sf_'";
    FILE* pipe = ::popen(command.c_str(), "r");
    int count = -1;
    if (pipe != nullptr) {
      if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
      ::pclose(pipe);
    }
    return count;
  };
  // The player must import none of these symbols, while the decoder program must import at least
  // one.
  EXPECT_EQ(sndfileCalls(MUMBLECRATES_BINARY), 0);
  EXPECT_GT(sndfileCalls(MC_DECODER_BINARY), 0);
}

}  // namespace
}  // namespace mc::decoder
