// The sound library's records: the samples and musics a script made, the
// settings it gave and the library's run state with its two object lists,
// and the steps over them that the commands share: find, start, stop, free,
// and connecting the audio output, which calls back into these records.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "engine/argcheck.h"
#include "engine/objectlist.h"
#include "platform/vkos_audio.h"
#include "sound/protracker.h"
#include "sound/soundevents.h"
#include "sound/soundlib.h"
#include "sound/soundstream.h"

struct vkSample {
  vkObjectId id;
  vkSampleData data;
  int32_t volume = 64;
  int32_t pitch = 0;  // playback rate in Hz
  int32_t formatCode = 0;
  int64_t lengthBytes = 0;
  int32_t panning = 128;
};

struct vkMusic {
  vkObjectId id;
  int32_t kind = 0;  // kMusicStream or kMusicModule
  std::unique_ptr<vkSound> stream;
  std::unique_ptr<vkModule> module;
  int32_t volume = 64;
  int32_t paused = 0;
  int32_t times = 1;
  int32_t restart = 1;  // passes begun when it plays next (1: from the start)
  void* Object() { return kind == kMusicStream ? static_cast<void*>(stream.get()) : static_cast<void*>(module.get()); }
};

struct vkSoundSettings {
  int32_t soundOff = 0;
  int32_t masterVolume = 64;
  int32_t onSampleLoop = 0;  // handlers installed
  int32_t onSampleEnd = 0;
  int32_t onMusicEnd = 0;
};

// The library's run state, kept in the program context. The audio output
// holds on to its notification queue and switches while it is open.
struct vkSoundLibrary {
  vkSoundSettings settings;
  bool audioOpened = false;
  vkObjectList<vkSample> samples{kErrNoSample};
  vkObjectList<vkMusic> musics{kErrNoMusic};
  vkMusic* current = nullptr;
  vkMusic* paused = nullptr;
  vkSoundEventQueue events;
  vkSoundEventSwitches wanted;

  // A run that ends without its shutdown steps still lets go of the output,
  // which would otherwise call back into this record.
  ~vkSoundLibrary() {
    if (audioOpened) vkosCloseAudio();
  }
};

inline vkSoundLibrary& Lib(vkState* L) { return SoundLibrary(L); }

inline vkOSObjectId ToOS(const vkObjectId& id) { return {id.number, id.handle}; }

// Opens the audio output on first use; false (sound now off) when it cannot.
bool EnsureAudio(vkState* L);

// 0 with *[out] set, or the kind's not-found error.
int FindSample(vkState* L, const vkObjectId& id, vkSample** out);
int FindMusic(vkState* L, const vkObjectId& id, vkMusic** out);

// Stops [s] and drops it from its list.
void FreeSampleRecord(vkState* L, vkSample* s);
// Stops [m]; with [pause] it keeps its place and becomes the paused music.
void StopMusicRecord(vkState* L, vkMusic* m, bool pause);
// Stops [m] and drops it from its list.
void FreeMusicRecord(vkState* L, vkMusic* m);
// Makes [m] the current music, stopping the one before; 0 or the output's error.
int StartMusic(vkState* L, vkMusic* m);
// Whether a music of [fileName] may be opened: 0, or 1000 for a module
// that would make more than the request cap (a stream keeps no more than a
// piece of its file); a file that does not open is left to OpenMusicFile.
int WeighMusicFile(const char* fileName);
// Opens a music file: a module ("M.K." at 1080) or a stream.
int OpenMusicFile(const char* fileName, vkMusic* m);
// Row (what 1) or song position (what 2) of a playing module; a jump (what 0).
int32_t MusicPositionControl(vkMusic* m, int32_t what, int32_t value);

// Hands the audio output the services that call back into [L]'s library and
// the event dispatcher its way to the sound notifications; 0, or the
// channels' error.
int ConnectSoundOutput(vkState* L);
