// The sound library's 35 commands over its lists of samples and musics. The
// audio output opens lazily on the first load; when it cannot open, sound is
// off and every command succeeds doing nothing. At most one music is current.
#include "sound/soundlib.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/catalog.h"
#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/argcheck.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/vmapi.h"
#include "io/filehandles.h"
#include "platform/vkos_audio.h"
#include "platform/vkos_events.h"
#include "runtime/console.h"
#include "runtime/context.h"
#include "runtime/doscommands.h"
#include "sound/soundrecords.h"

namespace {

// Catalog entries shown as the status line while a sample or a music loads.
constexpr uint32_t kCatalogLoadingSample = 109;
constexpr uint32_t kCatalogLoadingMusic = 278;

// Panning sentinels that MapPanning turns into 0, 255 and 128.
constexpr int32_t kPanLeft = -90000;
constexpr int32_t kPanRight = -80000;
constexpr int32_t kPanCenter = -100000;

// Reads argument [i] as text and resolves it as a linked file name.
std::string FileArg(vkState* L, int i) {
  std::string name = dos::TextArg(L, i);
  return ResolveLinkedFile(L, name.c_str(), 0, nullptr);
}

// Volumes given as numbers or as "N%" of 64, held to 0..64.
int32_t VolumeArg(vkState* L, int i) {
  // Out-of-range values are held, not refused: 200 becomes 64 and -5 becomes 0.
  return std::clamp(vkDoubleToInt32(CheckNumberOrPercent(L, i, 64, false, nullptr)), 0, 64);
}

// Any value other than the three sentinels is clamped: 300 gives 255 and -1 gives 0.
int32_t MapPanning(int32_t pan) {
  if (pan == kPanLeft) return 0;
  if (pan == kPanRight) return 255;
  if (pan == kPanCenter) return 128;
  return std::clamp(pan, 0, 255);
}

// Checks the arguments, then returns 0 doing nothing when the audio output cannot open. Only then
// is the file opened and weighed.
int cmdLoadSample(vkState* L) {
  CheckArgCount(L, 2, 2);
  const vkIdRequest request = OptObjectId(L, 1);
  const std::string file = FileArg(L, 2);
  if (!EnsureAudio(L)) return 0;
  vkSoundLibrary& lib = Lib(L);
  // A sample past the request cap is refused before the old one goes.
  std::unique_ptr<vkSound> sound;
  int64_t weighedFrames = 0;
  const int opened = OpenSampleFile(file.c_str(), &sound, &weighedFrames);
  // Only running out of memory stops here with the old numbered sample kept. Any other open
  // failure is returned after the old sample has been freed and the status line printed.
  if (opened == kErrOutOfMemory) return opened;
  if (!request.automatic) {
    vkSample* old;
    if (FindSample(L, {request.number, nullptr}, &old) == 0) FreeSampleRecord(L, old);
  }
  PrintStatus(L, GetCatalogText(kCatalogLoadingSample), file.c_str(), true);
  if (opened != 0) return opened;
  vkSample sample;
  int32_t rate = 0;
  if (int code = ReadSampleData(sound.get(), weighedFrames, &sample.data, &rate, &sample.formatCode)) return code;
  sample.pitch = rate;
  // The length in bytes is frames times bytes per frame; for example, 1000 frames of 4 bytes give
  // 4000.
  sample.lengthBytes = sample.data.frames * sample.data.bytesPerFrame;
  vkSample& s = lib.samples.Add(request, std::move(sample));
  PrintDone(L);
  // A numbered request answers nothing. An automatic one answers the new sample's handle.
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, s.id.handle);
  return 1;
}

// Builds a sample from a table of byte values read from index 0 up to the first nil, so a hole
// ends the data early. Each number is cast to a signed byte.
int cmdCreateSample(vkState* L) {
  CheckArgCount(L, 3, 3);
  const vkIdRequest request = OptObjectId(L, 1);
  vmCheckTable(L, 2);
  const int32_t pitch = IntArg(L, 3);
  if (!EnsureAudio(L)) return 0;
  std::vector<int8_t> bytes;
  for (int i = 0;; i++) {
    vmRawGetI(L, 2, i);
    const int type = vmType(L, -1);
    if (type == VK_TNIL) {
      // Every path pops the fetched field, so the stack stays balanced on break, on error and on
      // each loop pass.
      vmSetTop(L, -2);
      break;
    }
    if (type != VK_TNUMBER) {
      vmSetTop(L, -2);
      // The error text names the index of the first field that is not a number.
      SetErrorText(std::to_string(i).c_str());
      return kErrNumberFieldExpected;
    }
    bytes.push_back(static_cast<int8_t>(vkDoubleToInt32(vmToNumber(L, -1))));
    vmSetTop(L, -2);
  }
  // An empty table is refused before any old sample with the same number is freed.
  if (bytes.empty()) return kErrWrongUsage;
  vkSoundLibrary& lib = Lib(L);
  if (!request.automatic) {
    vkSample* old;
    if (FindSample(L, {request.number, nullptr}, &old) == 0) FreeSampleRecord(L, old);
  }
  vkSample sample;
  if (int code = CreateSampleData(bytes.data(), static_cast<int64_t>(bytes.size()), &sample.data)) return code;
  sample.formatCode = 2;
  // One table entry makes one byte, so the length is the entry count.
  sample.lengthBytes = static_cast<int64_t>(bytes.size());
  sample.pitch = pitch;
  vkSample& s = lib.samples.Add(request, std::move(sample));
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, s.id.handle);
  return 1;
}

int cmdFreeSample(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkObjectId id = CheckObjectId(L, 1);
  // With sound off, freeing does nothing and does not even check that the sample exists.
  if (Lib(L).settings.soundOff != 0) return 0;
  vkSample* s;
  if (int code = FindSample(L, id, &s)) return code;
  FreeSampleRecord(L, s);
  return 0;
}

int cmdIsSound(vkState* L) {
  CheckArgCount(L, 0, 0);
  vmPushNumber(L, EnsureAudio(L) ? 1 : 0);
  return 1;
}

// Arguments come as id and option pairs, so n arguments make (n+1)/2 pairs; for example, 5
// arguments make 3 pairs. More than 4 pairs is wrong usage. All the pairs join one group that
// starts only after every pair is checked. Any failure cancels the whole group.
int cmdPlaySample(vkState* L) {
  const int n = vmGetTop(L);
  CheckArgCount(L, 1, 0);
  if (Lib(L).settings.soundOff != 0) return 0;
  const int pairs = (n + 1) / 2;
  if (pairs > 4) return kErrWrongUsage;
  vkosBeginSampleGroup();
  for (int p = 0; p < pairs; p++) {
    const int at = 1 + 2 * p;
    const vkObjectId id = CheckObjectId(L, at);
    int32_t times = 1, time = -1, volume = -1, pitch = -1, panning = -1;
    // Option fields left at -1 fall back to the sample's stored volume, pitch and panning. A time
    // below 1 is refused. A "times" field resets time to -1, so a repeat count wins over a time.
    if (at + 1 <= n && vmType(L, at + 1) == VK_TTABLE) {
      int timePresent = 0, timesPresent = 0;
      OptFieldInt(L, at + 1, "time", &time, &timePresent);
      if (timePresent && time < 1) {
        vkosCancelSampleGroup();
        return kErrWrongUsage;
      }
      double vol;
      int volPresent = 0;
      if (OptFieldNumberOrPercent(L, at + 1, "volume", 64, false, nullptr, &vol, &volPresent))
        volume = std::clamp(vkDoubleToInt32(vol), 0, 64);
      int32_t pan;
      if (OptFieldInt(L, at + 1, "panning", &pan, nullptr)) panning = MapPanning(pan);
      OptFieldInt(L, at + 1, "times", &times, &timesPresent);
      if (timesPresent) time = -1;
      OptFieldInt(L, at + 1, "pitch", &pitch, nullptr);
    } else if (at + 1 <= n) {
      times = vkDoubleToInt32(vmOptNumber(L, at + 1, 1));
    }
    vkSample* s;
    if (int code = FindSample(L, id, &s)) {
      vkosCancelSampleGroup();
      return code;
    }
    // With audio closed, each id is still checked but nothing plays.
    if (!Lib(L).audioOpened) continue;
    if (volume == -1) volume = s->volume;
    if (pitch == -1) pitch = s->pitch;
    if (panning == -1) panning = s->panning;
    if (int code = vkosPlaySample(&s->data, ToOS(s->id), pitch, volume, panning, time, times)) {
      // The channels this group took so far are given back.
      vkosCancelSampleGroup();
      return code;
    }
  }
  vkosStartSampleGroup();
  return 0;
}

// SetVolume, SetPitch and SetPanning: store the one value, apply it live.
int SetSampleParameters(vkState* L, int which) {
  CheckArgCount(L, 2, 2);
  const vkObjectId id = CheckObjectId(L, 1);
  int32_t value = which == 0 ? VolumeArg(L, 2) : IntArg(L, 2);
  if (!Lib(L).audioOpened) return 0;
  vkSample* s;
  if (int code = FindSample(L, id, &s)) return code;
  if (which == 0) s->volume = value;
  if (which == 1) s->pitch = value;
  if (which == 2) s->panning = MapPanning(value);
  // A playing sample gets the new settings at once. The pitch is passed only when it changed; -1
  // stands for leaving it as it is.
  if (vkosIsSamplePlaying(&s->data)) vkosSetSampleVolume(&s->data, which == 1 ? s->pitch : -1, s->volume, s->panning);
  return 0;
}

int cmdSetVolume(vkState* L) { return SetSampleParameters(L, 0); }
int cmdSetPitch(vkState* L) { return SetSampleParameters(L, 1); }
int cmdSetPanning(vkState* L) { return SetSampleParameters(L, 2); }

int cmdStopSample(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkObjectId id = CheckObjectId(L, 1);
  if (!Lib(L).audioOpened) return 0;
  vkSample* s;
  if (int code = FindSample(L, id, &s)) return code;
  vkosStopSample(&s->data);
  return 0;
}

int cmdIsSamplePlaying(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkObjectId id = CheckObjectId(L, 1);
  int playing = 0;
  if (Lib(L).audioOpened) {
    vkSample* s;
    if (int code = FindSample(L, id, &s)) return code;
    playing = vkosIsSamplePlaying(&s->data);
  }
  vmPushNumber(L, playing);
  return 1;
}

// Polls [still] every 10 ms, pumping events, until it turns false or the
// pump reports a stop.
template <typename F>
void WaitWhile(vkState* L, F still) {
  while (vkosPumpEvents(L) == 0 && still()) vkosDelay(L, 10);
}

int cmdWaitSampleEnd(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkObjectId id = CheckObjectId(L, 1);
  if (!Lib(L).audioOpened) return 0;
  vkSample* s;
  if (int code = FindSample(L, id, &s)) return code;
  const vkSampleData* data = &s->data;
  WaitWhile(L, [data] { return vkosIsSamplePlaying(data) != 0; });
  return 0;
}

// kWhat 1 waits on the pattern row and kWhat 2 on the song position. The wait ends once the
// position reaches [wanted], when no music is current (at once if none is), or when the event pump
// reports a stop.
template <int32_t kWhat>
int cmdWaitPosition(vkState* L) {
  CheckArgCount(L, 1, 1);
  const int32_t wanted = IntArg(L, 1);
  WaitWhile(L, [L, wanted] {
    vkMusic* m = Lib(L).current;
    return m != nullptr && MusicPositionControl(m, kWhat, 0) < wanted;
  });
  return 0;
}

template <int32_t kWhat>
int cmdGetPosition(vkState* L) {
  CheckArgCount(L, 0, 0);
  vkMusic* m = Lib(L).current;
  // Answers -1 when no music is current.
  vmPushNumber(L, m != nullptr ? MusicPositionControl(m, kWhat, 0) : -1);
  return 1;
}

// Positions 0..127 match the 128 entries of a song's order table. kWhat 0 asks the current music
// to jump to [position].
int cmdPlaySubsong(vkState* L) {
  CheckArgCount(L, 1, 1);
  const int32_t position = IntArg(L, 1);
  vkMusic* m = Lib(L).current;
  if (m == nullptr || position < 0 || position > 127) return kErrWrongUsage;
  MusicPositionControl(m, 0, position);
  return 0;
}

int cmdSetMasterVolume(vkState* L) {
  CheckArgCount(L, 1, 1);
  // The master volume is stored and applied even with sound off.
  Lib(L).settings.masterVolume = VolumeArg(L, 1);
  vkosSetMasterVolume(Lib(L).settings.masterVolume);
  return 0;
}

int cmdIsSample(vkState* L) {
  CheckArgCount(L, 1, 1);
  const std::string file = FileArg(L, 1);
  vmPushNumber(L, IsSoundFile(file.c_str()));
  return 1;
}

// A music that the weighing refuses is refused before the old music with the same number is freed.
// An error from opening comes only after the old music has gone.
int cmdOpenMusic(vkState* L) {
  CheckArgCount(L, 2, 2);
  const vkIdRequest request = OptObjectId(L, 1);
  const std::string file = FileArg(L, 2);
  if (!EnsureAudio(L)) return 0;
  vkSoundLibrary& lib = Lib(L);
  // A module past the request cap is refused before the old music goes.
  if (int code = WeighMusicFile(file.c_str())) return code;
  if (!request.automatic) {
    vkMusic* old;
    if (FindMusic(L, {request.number, nullptr}, &old) == 0) FreeMusicRecord(L, old);
  }
  PrintStatus(L, GetCatalogText(kCatalogLoadingMusic), file.c_str(), true);
  vkMusic music;
  if (int code = OpenMusicFile(file.c_str(), &music)) return code;
  vkMusic& m = lib.musics.Add(request, std::move(music));
  PrintDone(L);
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, m.id.handle);
  return 1;
}

int cmdCloseMusic(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkObjectId id = CheckObjectId(L, 1);
  if (Lib(L).settings.soundOff != 0) return 0;
  vkMusic* m;
  if (int code = FindMusic(L, id, &m)) return code;
  FreeMusicRecord(L, m);
  return 0;
}

int cmdPlayMusic(vkState* L) {
  CheckArgCount(L, 1, 2);
  const vkObjectId id = CheckObjectId(L, 1);
  if (Lib(L).settings.soundOff != 0) return 0;
  vkMusic* m;
  if (int code = FindMusic(L, id, &m)) return code;
  int32_t times = 1, volume = -1;
  // The watch notes whether reading the options table ran script code.
  const vkScriptWatch watch(L);
  if (vmGetTop(L) >= 2 && vmType(L, 2) == VK_TTABLE) {
    double vol;
    if (OptFieldNumberOrPercent(L, 2, "volume", 64, false, nullptr, &vol, nullptr))
      volume = std::clamp(vkDoubleToInt32(vol), 0, 64);
    OptFieldInt(L, 2, "times", &times, nullptr);
  } else {
    times = vkDoubleToInt32(vmOptNumber(L, 2, 1));
  }
  // The table's metamethods may have freed or changed the music.
  if (watch.Ran())
    if (int code = FindMusic(L, id, &m)) return code;
  // Only an explicit volume replaces the stored one, but the repeat count is always replaced, with
  // 1 as the default.
  if (volume != -1) m->volume = volume;
  m->times = times;
  // The current music is stopped, not paused, so at most one music plays. Playing the current
  // music again restarts it.
  if (Lib(L).current != nullptr) StopMusicRecord(L, Lib(L).current, false);
  return StartMusic(L, m);
}

// The music a stop or pause names: the given one, which must be current, or
// the current one.
int NamedCurrentMusic(vkState* L, vkMusic** out) {
  vkSoundLibrary& lib = Lib(L);
  if (vmGetTop(L) >= 1 && vmType(L, 1) != VK_TNIL) {
    const vkObjectId id = CheckObjectId(L, 1);
    if (int code = FindMusic(L, id, out)) return code;
    if (*out != lib.current) {
      if (id.handle != nullptr) return kErrMusicHandleNotPlaying;
      SetErrorNumber(id.number);
      return kErrMusicNotPlaying;
    }
    return 0;
  }
  if (lib.current == nullptr) return kErrWrongUsage;
  *out = lib.current;
  return 0;
}

template <bool kPause>
int cmdStopMusic(vkState* L) {
  CheckArgCount(L, 0, 1);
  if (Lib(L).settings.soundOff != 0) return 0;
  vkMusic* m;
  if (int code = NamedCurrentMusic(L, &m)) return code;
  // kPause true pauses the music, so it can resume later; false stops it.
  StopMusicRecord(L, m, kPause);
  return 0;
}

int cmdResumeMusic(vkState* L) {
  CheckArgCount(L, 0, 1);
  vkSoundLibrary& lib = Lib(L);
  if (lib.settings.soundOff != 0) return 0;
  // Defaults to the library's paused music. A given id takes its place, and that music must itself
  // be paused.
  vkMusic* m = lib.paused;
  if (vmGetTop(L) >= 1 && vmType(L, 1) != VK_TNIL) {
    if (int code = FindMusic(L, CheckObjectId(L, 1), &m)) return code;
  }
  if (m == nullptr) return kErrWrongUsage;
  if (m->paused == 0) return kErrNotPaused;
  // Any other current music is stopped first, keeping a single current music.
  if (lib.current != nullptr && lib.current != m) StopMusicRecord(L, lib.current, false);
  return StartMusic(L, m);
}

int cmdSeekMusic(vkState* L) {
  CheckArgCount(L, 2, 2);
  const vkObjectId id = CheckObjectId(L, 1);
  const int32_t millis = IntArg(L, 2);
  vkSoundLibrary& lib = Lib(L);
  if (lib.settings.soundOff != 0) return 0;
  vkMusic* m;
  if (int code = FindMusic(L, id, &m)) return code;
  // Only streamed musics seek.
  if (m->kind != kMusicStream) return kErrMusicFormatUnsupported;
  const int32_t duration = GetMusicInfo(0, m->kind, m->stream.get());
  // The range is 0 to duration - 1 ms; a 5000 ms music takes 0..4999.
  if (millis < 0 || millis > duration - 1) return kErrSeekOutOfRange;
  // A current music is paused, moved and started again, so the seek never happens while it plays.
  if (lib.current == m) {
    StopMusicRecord(L, m, true);
    vkosSeekMusic(m->kind, m->stream.get(), millis);
    return StartMusic(L, m);
  }
  vkosSeekMusic(m->kind, m->stream.get(), millis);
  return 0;
}

int cmdSetMusicVolume(vkState* L) {
  CheckArgCount(L, 2, 2);
  const vkObjectId id = CheckObjectId(L, 1);
  const int32_t volume = VolumeArg(L, 2);
  if (Lib(L).settings.soundOff != 0) return 0;
  vkMusic* m;
  if (int code = FindMusic(L, id, &m)) return code;
  m->volume = volume;
  // The volume is kept even with audio closed, so a later start uses it.
  if (Lib(L).audioOpened) vkosSetMusicVolume(m->kind, m->Object(), volume);
  return 0;
}

// Answers a flag and a format name, "Unknown" by default. A file of at least 1084 bytes with
// "M.K." at offset 1080 is taken as Protracker. Any other file is tried as a sound stream.
int cmdIsMusic(vkState* L) {
  CheckArgCount(L, 1, 1);
  const std::string file = FileArg(L, 1);
  int result = 0;
  const char* name = "Unknown";
  vkFilePtr f = OpenStream(file.c_str(), VKFILE_READ);
  if (f) {
    uint8_t magic[4] = {};
    SeekStream(f.get(), 1080, VKSEEK_START);
    if (f->size >= 1084 && ReadStream(f.get(), magic, 4) == 4 && std::memcmp(magic, "M.K.", 4) == 0) {
      result = 1;
      name = "Protracker";
    } else {
      // The stream is closed before the file is opened again as sound.
      f.reset();
      std::unique_ptr<vkSound> sound;
      if (OpenSoundStream(file.c_str(), 1, &sound) == 0) {
        result = 1;
        name = SoundFormatName(sound.get());
      }
    }
  }
  vmPushNumber(L, result);
  vmPushString(L, name);
  return 2;
}

int cmdIsMusicPlaying(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkObjectId id = CheckObjectId(L, 1);
  vkMusic* m;
  if (int code = FindMusic(L, id, &m)) return code;
  // Answers 1 only when this music is the library's current one.
  vmPushNumber(L, Lib(L).current == m ? 1 : 0);
  return 1;
}

}  // namespace

// Several commands are listed twice, under a Music name and a Module name that share one handler.
// The null pair ends the table.
const vkCommandDef kSoundCommands[] = {
    {"FreeSample", cmdFreeSample},
    {"LoadSample", cmdLoadSample},
    {"IsSound", cmdIsSound},
    {"GetPatternPosition", cmdGetPosition<1>},
    {"GetSongPosition", cmdGetPosition<2>},
    {"PlaySubsong", cmdPlaySubsong},
    {"WaitPatternPosition", cmdWaitPosition<1>},
    {"WaitSongPosition", cmdWaitPosition<2>},
    {"WaitSampleEnd", cmdWaitSampleEnd},
    {"IsSamplePlaying", cmdIsSamplePlaying},
    {"SetVolume", cmdSetVolume},
    {"SetPitch", cmdSetPitch},
    {"SetPanning", cmdSetPanning},
    {"StopSample", cmdStopSample},
    {"PlaySample", cmdPlaySample},
    {"SetMasterVolume", cmdSetMasterVolume},
    {"IsSample", cmdIsSample},
    {"CreateSample", cmdCreateSample},
    {"OpenMusic", cmdOpenMusic},
    {"LoadModule", cmdOpenMusic},
    {"CloseMusic", cmdCloseMusic},
    {"FreeModule", cmdCloseMusic},
    {"PlayMusic", cmdPlayMusic},
    {"PlayModule", cmdPlayMusic},
    {"StopMusic", cmdStopMusic<false>},
    {"StopModule", cmdStopMusic<false>},
    {"PauseMusic", cmdStopMusic<true>},
    {"PauseModule", cmdStopMusic<true>},
    {"ResumeMusic", cmdResumeMusic},
    {"ResumeModule", cmdResumeMusic},
    {"SeekMusic", cmdSeekMusic},
    {"SetMusicVolume", cmdSetMusicVolume},
    {"IsMusic", cmdIsMusic},
    {"IsModule", cmdIsMusic},
    {"IsMusicPlaying", cmdIsMusicPlaying},
    {nullptr, nullptr},
};

const vkConstantDef kSoundConstants[] = {
    {"MONO8", nullptr, 0},   {"MONO16", nullptr, 1}, {"STEREO8", nullptr, 2}, {"STEREO16", nullptr, 3},
    {"SAMPLE", nullptr, 2},  {"MUSIC", nullptr, 33}, {nullptr, nullptr, 0},
};

// The commands are registered both globally and under "sound". The constants are registered even
// when the library registration fails. The sound output is connected only when it succeeds.
int OpenSoundLibrary(vkState* L) {
  vmRegisterFunctions(L, nullptr, kSoundCommands, 0);
  int rc = RegisterLibrary(L, kSoundCommands, "sound");
  vmRegisterConstants(L, kSoundConstants);
  if (rc != 0) return rc;
  return ConnectSoundOutput(L);
}
