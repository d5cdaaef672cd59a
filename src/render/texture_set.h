// The six textures of the scene, loaded from img/ for every rendering context.
#pragma once

#include <cstdint>

#include "render/bmp_decoder.h"

// Texture names by slot, in the context that loaded them last; a slot whose image did not load
// there holds 0.
extern uint32_t textureIds[6];

// Returns the decoded image at path, or null (no message) when it does not exist or is null.
ImageRecord* LoadBitmapImage(const char* path);
// Clears every slot, then loads the six images into textures of the current context; true when
// at least one loaded.
bool LoadTextureSet();
