// Saves through the file handles into a replacement file.
#include "io/savestream.h"

vkSaveStream::vkSaveStream(const char* target, std::optional<uint32_t> protection, const vkReach* copyOf)
    : replacement_(target, vkFileReplacement::NewFile::kUnnamedWherePossible, protection) {
  if (copyOf) replacement_.CopyOf(*copyOf);
  Open();
}

vkSaveStream::vkSaveStream(int folder, const std::string& fsName, std::optional<uint32_t> protection,
                           const vkReach* copyOf)
    : replacement_(folder, fsName, vkFileReplacement::NewFile::kUnnamedWherePossible, protection) {
  if (copyOf) replacement_.CopyOf(*copyOf);
  Open();
}

void vkSaveStream::Open() {
  // Open runs after CopyOf, so the replacement is already set up as a copy before its writing
  // descriptor goes to the stream; on failure the replacement is abandoned and valid() is false.
  file_ = WriteStreamOn(replacement_.WritingDescriptor());
  if (!file_) replacement_.Abandon();
}

bool vkSaveStream::Finish(bool ok) {
  if (!file_) return false;
  // The stream always closes first, even when ok is false, and a failed close makes the whole save
  // fail.
  ok = CloseStream(file_.release()) && ok;
  if (!ok) {
    replacement_.Abandon();
    return false;
  }
  return replacement_.Commit();
}
