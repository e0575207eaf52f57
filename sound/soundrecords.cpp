// The sound library's records and what is done to them: finding, starting,
// stopping and freeing samples and musics, the services the audio output
// calls back through, the settings and attribute handlers, the queries about
// musics and the shutdown steps.
#include "sound/soundrecords.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/requestsize.h"
#include "io/filehandles.h"
#include "runtime/context.h"
#include "runtime/eventstate.h"

// Makes the library record on the first call and keeps it in the program context, so every later
// call, including those through Lib, gets the same record back.
vkSoundLibrary& SoundLibrary(vkState* L) {
  vkProgramContext& context = ProgramContext(L);
  if (!context.sound) context.sound = std::make_shared<vkSoundLibrary>();
  return *context.sound;
}

bool EnsureAudio(vkState* L) {
  vkSoundLibrary& lib = Lib(L);
  // Sound switched off, by a setting or by an earlier failed open, answers false without trying
  // the output again.
  if (lib.settings.soundOff != 0) return false;
  if (lib.audioOpened) return true;
  if (vkosOpenAudio() != 0) {
    // A failed open turns sound off, so later calls stop retrying it.
    lib.settings.soundOff = 1;
    return false;
  }
  // The master volume reaches the output only here, right after it opens; a later
  // ATTR_MASTERVOLUME only changes the setting.
  vkosSetMasterVolume(lib.settings.masterVolume);
  lib.audioOpened = true;
  return true;
}

int FindSample(vkState* L, const vkObjectId& id, vkSample** out) { return Lib(L).samples.Find(id, out); }

int FindMusic(vkState* L, const vkObjectId& id, vkMusic** out) { return Lib(L).musics.Find(id, out); }

void FreeSampleRecord(vkState* L, vkSample* s) {
  // The output is told to stop the sample only while it is open; the record leaves the list either
  // way.
  if (Lib(L).audioOpened) vkosStopSample(&s->data);
  Lib(L).samples.Remove(s);
}

// With pause, the loops count the output reports becomes restart, which StartMusic hands back to
// vkosPlayMusic so the music resumes where it was. Without pause, restart goes back to 1 (from the
// start) and the library has neither a current nor a paused music.
void StopMusicRecord(vkState* L, vkMusic* m, bool pause) {
  vkSoundLibrary& lib = Lib(L);
  int32_t loops = 1;
  int64_t position = 0;
  vkosStopMusic(m->kind, m->Object(), pause ? 1 : 0, &loops, &position);
  if (pause) {
    m->restart = loops;
    lib.paused = m;
    lib.current = nullptr;
    m->paused = 1;
  } else {
    m->restart = 1;
    if (lib.paused == m) lib.paused = nullptr;
    lib.current = nullptr;
    lib.paused = nullptr;
    m->paused = 0;
  }
}

void FreeMusicRecord(vkState* L, vkMusic* m) {
  vkSoundLibrary& lib = Lib(L);
  // Stopping the current music first clears the library's current and paused pointers.
  if (lib.current == m) StopMusicRecord(L, m, false);
  // Keeps the library from pointing at a record that is leaving the list.
  if (lib.paused == m) lib.paused = nullptr;
  if (lib.audioOpened) vkosStopMusic(m->kind, m->Object(), 1, nullptr, nullptr);
  lib.musics.Remove(m);
}

// Any current music is stopped in full before the new one starts. If the output refuses, its error
// comes back with the library's current still null.
int StartMusic(vkState* L, vkMusic* m) {
  vkSoundLibrary& lib = Lib(L);
  if (lib.current != nullptr) StopMusicRecord(L, lib.current, false);
  if (int code = vkosPlayMusic(m->kind, m->Object(), ToOS(m->id), m->times, m->restart, m->volume)) return code;
  lib.current = m;
  lib.paused = nullptr;
  m->paused = 0;
  return 0;
}

namespace {

// Whether [file] holds a module: "M.K." at 1080.
bool HoldsModule(vkFile* file) {
  uint8_t magic[4] = {};
  // The magic ends at byte 1084, so a shorter file cannot hold it. A match leaves the file just
  // past the magic, which is why OpenMusicFile seeks back to 0 before reading.
  if (file->size < 1084) return false;
  SeekStream(file, 1080, VKSEEK_START);
  return ReadStream(file, magic, 4) == 4 && std::memcmp(magic, "M.K.", 4) == 0;
}

}  // namespace

int WeighMusicFile(const char* fileName) {
  vkFilePtr file = OpenStream(fileName, VKFILE_READ);
  // 0 for a file that does not open or is not a module; a module is weighed by the bytes it would
  // make from its file size.
  return file && HoldsModule(file.get()) ? CheckRequestSize(1, ModuleMadeBytes(file->size)) : 0;
}

int OpenMusicFile(const char* fileName, vkMusic* m) {
  // Set first, so an error from any step below names this file.
  SetErrorText(fileName);
  vkFilePtr file = OpenStream(fileName, VKFILE_READ);
  if (!file) return kErrCannotRead;
  if (!HoldsModule(file.get())) {
    // The handle is closed before OpenSoundStream opens the file again by name, as a music (flag
    // 1).
    file.reset();
    if (int code = OpenSoundStream(fileName, 1, &m->stream)) return code;
    m->kind = kMusicStream;
    return 0;
  }
  if (int32_t rc = CheckRequestSize(1, ModuleMadeBytes(file->size))) return rc;
  // Memory failures, from the new or from the resize, come back as kErrOutOfMemory instead of an
  // exception.
  auto module = std::unique_ptr<vkModule>(new (std::nothrow) vkModule);
  if (!module) return kErrOutOfMemory;
  try {
    module->fileData.resize(static_cast<size_t>(file->size));
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  SeekStream(file.get(), 0, VKSEEK_START);
  if (ReadStream(file.get(), module->fileData.data(), static_cast<uint32_t>(file->size)) != file->size)
    return kErrShortRead;
  // The module and its kind are stored only after it builds, so on any failure [m] keeps its old
  // state and the unique_ptr frees the partial module.
  if (!CreateModuleFromMemory(module.get(), kModuleOutputRate)) return kErrUnknownMusicFormat;
  m->module = std::move(module);
  m->kind = kMusicModule;
  return 0;
}

int32_t MusicPositionControl(vkMusic* m, int32_t what, int32_t value) {
  // Streams have no rows or song positions: -1.
  if (m->kind != kMusicModule) return -1;
  vkModule* module = m->module.get();
  if (what == 0) {
    // The jump is only requested here; ServiceRender applies it before it renders the next block.
    RequestModuleJump(module, value);
    return 0;
  }
  // Row and song position are answered only while the output has a channel for this module.
  if (vkosFindModuleChannel(module) == nullptr) return -1;
  return what == 1 ? module->row.load(std::memory_order_relaxed) : module->songPosition.load(std::memory_order_relaxed);
}

namespace {

// The audio output's services.
int64_t ServiceRead(vkSound* sound, void* buffer, int64_t frames, int* end) {
  return ReadSoundFrames(sound, buffer, frames, end);
}
void ServiceRender(void* module, int16_t* out, int32_t frames) {
  auto* m = static_cast<vkModule*>(module);
  // A pending jump is applied before rendering, so it takes effect at the start of the next block.
  ApplyModuleJump(m);
  RenderModuleFrames(m, out, frames);
}
// Rebuilds the module from its kept file bytes at the same rate, which is why OpenMusicFile keeps
// fileData in the module.
void ServiceRewind(void* module) { CreateModuleFromMemory(static_cast<vkModule*>(module), kModuleOutputRate); }

// The event dispatcher takes the sound notifications through this.
bool TakeSoundNotice(vkState* L, vkSoundNotice* out) {
  vkSoundEvent event;
  // False when the queue is empty; the event's value comes out as a double time and its count as
  // starts.
  if (GetSoundEvent(Lib(L).events, &event) == 0) return false;
  out->type = event.type;
  out->id = vkObjectId{event.idNumber, event.idHandle};
  out->time = static_cast<double>(event.value);
  out->starts = event.count;
  return true;
}

// The audio output's calls back into the library that opened it.
void ResetMusicState(void* owner) { static_cast<vkSoundLibrary*>(owner)->current = nullptr; }
void PostToLibrary(void* owner, int32_t type, int32_t idNumber, void* idHandle, int32_t a1, int32_t a2, int32_t a3) {
  // [owner] is the &lib that ConnectSoundOutput put in the services.
  PostSoundEvent(static_cast<vkSoundLibrary*>(owner)->events, type, idNumber, idHandle, a1, a2, a3);
}

}  // namespace

int ConnectSoundOutput(vkState* L) {
  vkSoundLibrary& lib = Lib(L);
  vkOSAudioServices services;
  // The output keeps this pointer, so the record must outlive the open output; the destructor
  // closes it for that reason.
  services.owner = &lib;
  services.readFrames = ServiceRead;
  services.seekSound = SeekSound;
  services.renderModule = ServiceRender;
  services.rewindModule = ServiceRewind;
  services.resetMusicState = ResetMusicState;
  services.postSoundEvent = PostToLibrary;
  // The switches go by address, so the stores in SoundSettingsHandler reach the output without
  // reconnecting.
  services.wantSampleLoop = &lib.wanted.sampleLoop;
  services.wantSampleEnd = &lib.wanted.sampleEnd;
  services.wantMusicEnd = &lib.wanted.musicEnd;
  // Static, so the pointer handed to the event state stays valid. With no event state, only the
  // audio channels are set up.
  static constexpr vkSoundEventServices kEventServices = {.takeSoundNotice = TakeSoundNotice};
  if (vkEventState* events = EventStateOf(L)) events->soundServices = &kEventServices;
  return vkosInitAudioChannels(services);
}

const vkSoundEventSwitches& SoundEventSwitches(vkState* L) { return Lib(L).wanted; }

int SoundSettingsHandler(vkState* L, void*, uint32_t tag, intptr_t value) {
  vkSoundSettings& settings = Lib(L).settings;
  const int32_t word = static_cast<int32_t>(value);
  // Returns 1 for a known tag and 0 for any other. value is cut to 32 bits.
  switch (tag) {
    case ATTR_NOSOUND:
      settings.soundOff = word;
      return 1;
    case ATTR_MASTERVOLUME:
      settings.masterVolume = word;
      return 1;
    case ATTR_ONSAMPLELOOP:
      settings.onSampleLoop = word;
      break;
    case ATTR_ONSAMPLEEND:
      settings.onSampleEnd = word;
      break;
    case ATTR_ONMUSICEND:
      settings.onMusicEnd = word;
      break;
    default:
      return 0;
  }
  // Each handler change refreshes all three switches from the settings.
  vkSoundEventSwitches& wanted = Lib(L).wanted;
  wanted.sampleLoop.store(settings.onSampleLoop);
  wanted.sampleEnd.store(settings.onSampleEnd);
  wanted.musicEnd.store(settings.onMusicEnd);
  return 1;
}

// [what]: 0 duration ms, 1 position ms, 3 format code, 4 rate, 5 bit rate. A module answers only
// 3, with 5 (STEREO16), and 4.
int32_t GetMusicInfo(int32_t what, int32_t kind, void* object) {
  if (kind == kMusicModule) {
    if (what == 3) return 5;
    if (what == 4) return kModuleOutputRate;
    return -1;
  }
  if (kind != kMusicStream) return -1;
  const auto* s = static_cast<const vkSound*>(object);
  // For example, 441000 frames at 44100 Hz give 10000 ms; a rate of 0 gives 0.
  const int64_t duration = s->rate > 0 ? s->frames * 1000 / s->rate : 0;
  switch (what) {
    case 0:
      return static_cast<int32_t>(std::min<int64_t>(duration, INT32_MAX));
    case 1: {
      const int64_t start = s->startMicros.load();
      const int64_t position = s->positionMicros.load();
      // A zero start time means no running clock, so the stored position is the answer.
      if (start == 0) return static_cast<int32_t>(position / 1000);
      // Wall time since start plus the stored position, wrapped by the duration. For example,
      // 2000000 µs stored and 9500000 µs elapsed give 11500 ms, which answers 1500.
      const int64_t ms = (vkosWallMicros() - start + position) / 1000;
      return duration > 0 ? static_cast<int32_t>(ms % duration) : 0;
    }
    case 3:
      return s->formatCode;
    case 4:
      return s->rate;
    case 5:
      if (s->bitRate != 0) return s->bitRate;
      if (s->dataSize != 0 && s->bytesPerFrame != 0 && s->bits != 0)
        return static_cast<int32_t>((int64_t{s->bytesPerFrame} * s->rate) / 1024 * 8);
      return 0;
    default:
      return 0;
  }
}

const char* GetMusicFormatName(int32_t kind, void* object) {
  if (kind == kMusicModule) return "Protracker";
  if (kind == kMusicStream) return SoundFormatName(static_cast<const vkSound*>(object));
  return "Unknown";
}

int SoundAttributeHandler(vkState* L, void* object, uint32_t tag, int32_t* result) {
  // With no object, the id is the number passed in *result with a null handle.
  const vkObjectId id = object != nullptr ? *static_cast<const vkObjectId*>(object) : vkObjectId{*result, nullptr};
  // Maps the format codes 0 to 5 to the type numbers named beside them; anything else is -1.
  auto typeOf = [](int32_t code) {
    if (code == 0 || code == 2) return 0;  // MONO8
    if (code == 1 || code == 3) return 2;  // STEREO8
    if (code == 4) return 1;               // MONO16
    if (code == 5) return 3;               // STEREO16
    return -1;
  };
  switch (tag) {
    case ATTR_SAMPLETYPE:
    case ATTR_SAMPLEDURATION:
    case ATTR_SAMPLEPITCH:
    case ATTR_SAMPLEPOSITION: {
      vkSample* s = Lib(L).samples.Lookup(id);
      if (tag == ATTR_SAMPLEPOSITION) {
        // Without an open output the tag is unanswered. With one, result must hold two values, and
        // an unknown sample still answers 1 with -1 for both.
        if (!Lib(L).audioOpened) return 0;
        int32_t ms = -1, loops = -1;
        if (s != nullptr) vkosGetSampleProgress(&s->data, &ms, &loops);
        result[0] = ms;
        result[1] = loops;
        return 1;
      }
      if (s == nullptr) return 0;
      if (tag == ATTR_SAMPLETYPE) *result = typeOf(s->formatCode);
      if (tag == ATTR_SAMPLEPITCH) *result = s->pitch;
      if (tag == ATTR_SAMPLEDURATION) {
        const int32_t bpf = BytesPerFrame(s->formatCode);
        *result = bpf > 0 && s->pitch > 0 ? static_cast<int32_t>(s->lengthBytes / bpf * 1000 / s->pitch) : 0;
      }
      return 1;
    }
    case ATTR_MUSICDURATION:
    case ATTR_MUSICPOSITION:
    case ATTR_MUSICBITRATE:
    case ATTR_MUSICRATE:
    case ATTR_MUSICTYPE: {
      if (vkMusic* m = Lib(L).musics.Lookup(id)) {
        const int32_t what = tag == ATTR_MUSICDURATION ? 0 : tag == ATTR_MUSICPOSITION ? 1
                           : tag == ATTR_MUSICBITRATE  ? 5 : tag == ATTR_MUSICRATE   ? 4 : 3;
        const int32_t value = GetMusicInfo(what, m->kind, m->Object());
        *result = tag == ATTR_MUSICTYPE ? typeOf(value) : value;
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

const char* SoundFormatOfMusic(vkState* L, int32_t number, void* handle) {
  const vkObjectId id{number, handle};
  vkMusic* m = Lib(L).musics.Lookup(id);
  // Null when no music has this id.
  return m ? GetMusicFormatName(m->kind, m->Object()) : nullptr;
}

int StopAllAudio(vkState* L) {
  vkSoundLibrary& lib = Lib(L);
  // Nothing to stop before the output opens.
  if (!lib.audioOpened) return 0;
  if (lib.current != nullptr) StopMusicRecord(L, lib.current, false);
  // A null sample stops them all. audioOpened stays true, so the output is stopped, not closed.
  vkosStopSample(nullptr);
  vkosStopAudio();
  return 0;
}

int FreeAllSounds(vkState* L) {
  vkSoundLibrary& lib = Lib(L);
  // The output is closed before the lists and queue are emptied, since it calls back into this
  // record. The pointers are cleared with the lists, and audioOpened goes false so the destructor
  // does not close the output again.
  vkosCloseAudio();
  lib.current = lib.paused = nullptr;
  lib.samples.Clear();
  lib.musics.Clear();
  lib.audioOpened = false;
  FreeSoundEventQueue(lib.events);
  return 0;
}

int32_t CountSamples(vkState* L) { return Lib(L).samples.Count(); }
int32_t CountMusics(vkState* L) { return Lib(L).musics.Count(); }
