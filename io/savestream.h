// A whole file written through the buffered file handles, safely: the
// stream writes into a new file beside the target, and Finish moves it into
// place once everything was written and closed. A stream that goes away
// unfinished (an error, an exception, a writer freed half-way) takes what it
// wrote with it and leaves the old file as it was.
#pragma once

#include <string>

#include "io/filehandles.h"
#include "platform/vkos_replacefile.h"

class vkSaveStream {
 public:
  // Opens a save to [target] (program text); check valid(). [protection]
  // as for vkFileReplacement; a save that [copyOf] is the copy of another
  // file as vkFileReplacement::CopyOf says.
  explicit vkSaveStream(const char* target, std::optional<uint32_t> protection = std::nullopt,
                        const vkReach* copyOf = nullptr);
  // Opens a save to [fsName] (a file-system name) in the open folder
  // [folder], as vkFileReplacement's constructor of the same form.
  vkSaveStream(int folder, const std::string& fsName, std::optional<uint32_t> protection = std::nullopt,
               const vkReach* copyOf = nullptr);
  ~vkSaveStream() = default;  // the stream closes before the replacement removes its file
  vkSaveStream(const vkSaveStream&) = delete;
  vkSaveStream& operator=(const vkSaveStream&) = delete;

  bool valid() const { return file_ != nullptr; }
  vkFile* get() const { return file_.get(); }
  // Closes the stream and puts the file in the target's place when [ok] (all
  // was written) and the close succeeded: true then. Otherwise, or when the
  // move fails, what was written is removed and false returned.
  bool Finish(bool ok);

 private:
  void Open();

  vkFileReplacement replacement_;  // declared first: destroyed after the stream closed
  vkFilePtr file_;
};
