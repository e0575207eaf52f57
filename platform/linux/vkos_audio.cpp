// The audio output on SDL's audio device in callback mode: each callback runs
// one cycle of the platform's mixer (audiomixer.h), and the vkos audio
// functions work on the mixer of the platform record. The stream decoder's
// thread asks for real-time scheduling, and the stream times count on the
// wall clock.
#include "platform/vkos_audio.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/time.h>

#include <algorithm>

#include "platform/audiomixer.h"
#include "platform/linux/platform_state.h"

namespace {

constexpr int32_t kAskedRate = 48000;
// Frames of the mixer's cycles without a device.
constexpr size_t kDetachedCycleFrames = 65536;

// A raised priority is best effort: refused, the thread runs as it is.
void RaiseDecodePriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

// Everything the audio output owns: one record for the program.
struct vkAudioOutput {
  vkAudioMixer mixer{RaiseDecodePriority};
  SDL_AudioDeviceID device = 0;
  bool sdlAudioStarted = false;
};

void vkAudioOutputDeleter::operator()(vkAudioOutput* output) const { delete output; }

namespace {

vkAudioOutput& Output() {
  if (!gPlatform.audio) {
    gPlatform.audio.reset(new vkAudioOutput);
    gPlatform.audio->mixer.Init(gPlatform.audioServices);
  }
  return *gPlatform.audio;
}

vkAudioMixer& Mixer() { return Output().mixer; }

// The output if something made it; a run that never plays a sound leaves
// it unmade, and what would only tidy up a fresh mixer is skipped.
vkAudioOutput* MadeOutput() { return gPlatform.audio.get(); }

void AudioCallback(void* user, Uint8* stream, int len) {
  static_cast<vkAudioMixer*>(user)->MixCycle(reinterpret_cast<float*>(stream),
                                             len / static_cast<int>(2 * sizeof(float)));
}

void CloseOutput(vkAudioOutput& out) {
  if (out.device != 0) SDL_CloseAudioDevice(out.device);  // waits for a running callback
  out.device = 0;
  out.mixer.Close();
  if (out.sdlAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  out.sdlAudioStarted = false;
}

int OpenOutput(vkAudioOutput& out, int32_t rate, bool device) {
  if (out.mixer.IsOpen()) return 0;
  size_t cycleFrames = kDetachedCycleFrames;
  if (device) {
    if (!SdlUsable() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kErrAudioDevice;
    out.sdlAudioStarted = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kAskedRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = AudioCallback;
    want.userdata = &out.mixer;
    out.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (out.device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      out.sdlAudioStarted = false;
      return kErrAudioDevice;
    }
    rate = have.freq;
    cycleFrames = static_cast<size_t>(std::max<int>(have.samples, 4096)) * 4;
  }
  if (!out.mixer.Open(rate, cycleFrames)) {
    CloseOutput(out);  // a device opened above is not left behind
    return kErrAudioDevice;
  }
  if (out.device != 0) SDL_PauseAudioDevice(out.device, 0);
  return 0;
}

}  // namespace

int64_t vkosWallMicros() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t{tv.tv_sec} * 1000000 + tv.tv_usec;
}

int vkosInitAudioChannels(const vkOSAudioServices& services) {
  gPlatform.audioServices = services;
  if (vkAudioOutput* out = MadeOutput()) out->mixer.Init(services);
  return 0;
}

int vkosOpenAudio() { return OpenOutput(Output(), kAskedRate, true); }

int vkosOpenAudioDetached(int32_t rate) { return OpenOutput(Output(), rate, false); }

int vkosAudioIsOpen() { return Mixer().IsOpen() ? 1 : 0; }

int32_t vkosAudioRate() { return Mixer().Rate(); }

void vkosRenderAudio(float* out, int32_t frames) { Mixer().Render(out, frames); }

void vkosStopAudio() {
  vkAudioOutput* out = MadeOutput();
  if (out && out->device != 0) SDL_PauseAudioDevice(out->device, 1);
}

void vkosCloseAudio() {
  if (vkAudioOutput* out = MadeOutput()) CloseOutput(*out);
}

int vkosPlaySample(const vkSampleData* sample, vkOSObjectId id, int32_t rate, int32_t volume, int32_t pan,
                   int32_t playTime, int32_t times) {
  return Mixer().PlaySample(sample, id, rate, volume, pan, playTime, times);
}

void vkosBeginSampleGroup() {}

int vkosStartSampleGroup() { return Mixer().StartSampleGroup(); }

void vkosCancelSampleGroup() { Mixer().CancelSampleGroup(); }

int vkosPlayMusic(int32_t kind, void* object, vkOSObjectId id, int32_t loopsWanted, int32_t loopsDone,
                  int32_t volume) {
  return Mixer().PlayMusic(kind, object, id, loopsWanted, loopsDone, volume);
}

void vkosStopSample(const vkSampleData* sample) { Mixer().StopSample(sample); }

int vkosStopMusic(int32_t kind, void* object, int keepPosition, int32_t* loopsDone, int64_t* position) {
  return Mixer().StopMusic(kind, object, keepPosition, loopsDone, position);
}

void vkosSetSampleVolume(const vkSampleData* sample, int32_t rate, int32_t volume, int32_t pan) {
  Mixer().SetSampleVolume(sample, rate, volume, pan);
}

void vkosSetMusicVolume(int32_t kind, void* object, int32_t volume) { Mixer().SetMusicVolume(kind, object, volume); }

void vkosGetSampleProgress(const vkSampleData* sample, int32_t* millis, int32_t* loops) {
  Mixer().GetSampleProgress(sample, millis, loops);
}

int vkosIsSamplePlaying(const vkSampleData* sample) { return Mixer().IsSamplePlaying(sample); }

void* vkosFindModuleChannel(void* module) { return Mixer().FindModuleChannel(module); }

int vkosSeekMusic(int32_t kind, vkSound* sound, int32_t millis) { return Mixer().SeekMusic(kind, sound, millis); }

void vkosSetMasterVolume(int32_t) {}

void vkosDeliverAudioNotifications() {
  if (vkAudioOutput* out = MadeOutput()) out->mixer.DeliverNotifications();
}

void vkosAudioHousekeeping() {
  if (vkAudioOutput* out = MadeOutput()) out->mixer.Housekeeping();
}

bool vkosTakeAudioWake() {
  // Made before the pump's ticker starts (vkosPrepareAudio), never made here.
  vkAudioOutput* out = MadeOutput();
  return out && out->mixer.TakeWake();
}

void vkosPrepareAudio() { Output(); }
