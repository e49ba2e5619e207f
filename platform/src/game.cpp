#include "internal.h"
#include "platform/game.h"

namespace platform::internal
{
	void ResetActors();
}

namespace platform
{
	void ResetGame()
	{
		internal::ResetWindows();
		internal::ResetScriptExtender();
		internal::ResetActors();
		internal::ResetWorld();
		internal::ResetHeap();
		internal::ResetStrings();
		internal::ResetImage();
	}
}
