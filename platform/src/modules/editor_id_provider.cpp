// The optional editor-ID provider as a module of its own, for Windows, where
// the system finds modules by their file: the game's other plugin that keeps
// the editor IDs of the form types that drop theirs.
#include <cstdint>

#include "platform/api.h"
#include "platform/game.h"

PLUGIN_EXPORT const char* GetFormEditorID(std::uint32_t formID)
{
	return platform::ProviderEditorID(formID);
}
