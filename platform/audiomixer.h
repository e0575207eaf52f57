// The audio output's mixer, apart from any sound device: 8 playback
// channels, each fed by a sample, a module or a decoded stream and converted
// to float stereo at the output rate, the stream decoder's thread and the
// notifications the mixer leaves for the main thread. A device runs its
// cycles from its callback; tests, benchmarks and offline renders run them
// directly. The platform keeps one in its audio record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/vkos_audio.h"

class vkAudioMixer {
 public:
  // [onDecodeThread], when given, runs first on each stream decoder thread
  // (where the platform raises the thread's priority).
  explicit vkAudioMixer(void (*onDecodeThread)() = nullptr);
  ~vkAudioMixer();
  vkAudioMixer(const vkAudioMixer&) = delete;
  vkAudioMixer& operator=(const vkAudioMixer&) = delete;

  // Takes the sound library's services and clears the channel table.
  void Init(const vkOSAudioServices& services);
  // Starts mixing at [rate] Hz in cycles of up to [cycleFrames] frames;
  // false when the rate is no rate. The device, if any, is opened first.
  bool Open(int32_t rate, size_t cycleFrames);
  // Stops the decoder and frees the channels, the waiting notifications and
  // the cycle buffer; the device, if any, is closed first.
  void Close();
  bool IsOpen() const;
  int32_t Rate() const;

  // One cycle of [frames] interleaved stereo float frames into [out], at most
  // the cycle size Open was given. Never waits: while the main thread holds
  // the channels the cycle is silent. The device's thread.
  void MixCycle(float* out, int32_t frames);
  // Any number of frames, in cycles the buffer holds.
  void Render(float* out, int32_t frames);

  // The channel operations of the vkos audio interface, with its arguments
  // and results (vkos_audio.h). Main thread.
  int PlaySample(const vkSampleData* sample, vkOSObjectId id, int32_t rate, int32_t volume, int32_t pan,
                 int32_t playTime, int32_t times);
  int StartSampleGroup();
  void CancelSampleGroup();
  int PlayMusic(int32_t kind, void* object, vkOSObjectId id, int32_t loopsWanted, int32_t loopsDone, int32_t volume);
  void StopSample(const vkSampleData* sample);
  int StopMusic(int32_t kind, void* object, int keepPosition, int32_t* loopsDone, int64_t* position);
  void SetSampleVolume(const vkSampleData* sample, int32_t rate, int32_t volume, int32_t pan);
  void SetMusicVolume(int32_t kind, void* object, int32_t volume);
  void GetSampleProgress(const vkSampleData* sample, int32_t* millis, int32_t* loops);
  int IsSamplePlaying(const vkSampleData* sample);
  void* FindModuleChannel(void* module);
  int SeekMusic(int32_t kind, vkSound* sound, int32_t millis);
  void DeliverNotifications();
  void Housekeeping();
  // True once after the mixer left a notification; any thread.
  bool TakeWake();

  // The channels, the decoder and the notification ring (audiomixer.cpp).
  struct State;

 private:
  std::unique_ptr<State> state_;
};
