// Module files for the replayer tests.
#include "modules.h"

#include <algorithm>
#include <memory>

namespace soundtest {

// 64 rows of 4 channels, every cell zero.
std::vector<ModCellSpec> EmptyPattern() { return std::vector<ModCellSpec>(64 * 4); }

void SetCell(std::vector<ModCellSpec>& pattern, int row, int channel, ModCellSpec cell) {
  // Row-major index, e.g. row 2, channel 3 gives 2 * 4 + 3 = 11.
  pattern[static_cast<size_t>(row * 4 + channel)] = cell;
}

std::string ModuleBytes(const ModuleSpec& spec) {
  // A 20-byte title: "test" followed by zeros.
  std::string out(20, '\0');
  out.replace(0, 4, "test");
  // Always 31 headers of 30 bytes each. The name bytes 0 to 21 stay zero, and so do the headers of
  // slots past spec.samples.
  for (int i = 0; i < 31; i++) {
    std::string h(30, '\0');
    if (i < static_cast<int>(spec.samples.size())) {
      const ModSampleSpec& s = spec.samples[static_cast<size_t>(i)];
      // A header length of -1 means half the data size, e.g. 64 bytes give 32 words, so h[22] = 0
      // and h[23] = 32. The 16-bit fields are stored high byte first.
      const int words = s.headerLengthWords >= 0 ? s.headerLengthWords : static_cast<int>(s.data.size() / 2);
      h[22] = char(words >> 8);
      h[23] = char(words);
      h[24] = char(s.finetune);
      h[25] = char(s.volume);
      h[26] = char(s.loopStartWords >> 8);
      h[27] = char(s.loopStartWords);
      h[28] = char(s.loopLengthWords >> 8);
      h[29] = char(s.loopLengthWords);
    }
    out += h;
  }
  // The song length byte, then a 127 byte, then a 128-entry order table; order entries past 128
  // are dropped.
  out += char(spec.songLength >= 0 ? spec.songLength : static_cast<int>(spec.order.size()));
  out += char(127);
  std::string order(128, '\0');
  for (size_t i = 0; i < spec.order.size() && i < 128; i++) order[i] = char(spec.order[i]);
  out += order;
  out += "M.K.";
  for (const auto& pattern : spec.patterns) {
    for (const ModCellSpec& c : pattern) {
      // Four bytes per cell. E.g. sample 0x13 with period 0x1AC gives 0x11, 0xAC, then 0x30 OR'd
      // with the effect nibble, then the param.
      out += char((c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
      out += char(c.period);
      out += char(((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
      out += char(c.param);
    }
  }
  // The sample data follows all the patterns, in sample order.
  for (const ModSampleSpec& s : spec.samples) out.append(reinterpret_cast<const char*>(s.data.data()), s.data.size());
  return out;
}

// The bytes are copied into the module's own fileData before it is built.
std::unique_ptr<vkModule> BuildModule(const std::string& bytes, int32_t outputRate) {
  auto m = std::make_unique<vkModule>();
  m->fileData.assign(bytes.begin(), bytes.end());
  if (!CreateModuleFromMemory(m.get(), outputRate)) return nullptr;
  return m;
}

// A sampleCounter lower than before the frame marks that a tick ran. The guard ends the loop after
// one million frames if the counter never drops.
void NextTick(vkModule* m) {
  int16_t frame[2];
  for (int guard = 0; guard < 1000000; guard++) {
    const int32_t before = m->sampleCounter;
    RenderModuleFrames(m, frame, 1);
    if (m->sampleCounter < before) return;
  }
}

}  // namespace soundtest
