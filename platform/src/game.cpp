#include "internal.h"
#include "platform/game.h"

namespace platform
{
	void ResetGame()
	{
		internal::ResetWindows();
		internal::ResetScriptExtender();
		internal::ResetWorld();
		internal::ResetHeap();
		internal::ResetStrings();
		internal::ResetImage();
	}
}
