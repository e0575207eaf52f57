// GetAttribute's rows for samples and musics, registered with the runtime's
// attribute registry once GetAttribute is there: these providers ask the
// sound library's handler through the runtime attribute tags.
#pragma once

struct vkState;

// Registers the SAMPLE and MUSIC providers of GetAttribute.
void RegisterSoundAttributes(vkState* L);
