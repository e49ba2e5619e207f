#include "internal.h"
#include "platform/game.h"

namespace platform
{
	void ResetGame()
	{
		// Workers first: they may still use the game that goes away below.
		internal::ResetServices();
		internal::ResetWindows();
		internal::ResetScriptExtender();
		internal::ResetActors();
		internal::ResetRaces();
		internal::ResetWorld();
		internal::ResetHeap();
		internal::ResetStrings();
		internal::ResetImage();
	}
}
