#include "internal.h"
#include "platform/game.h"

namespace platform
{
	void ResetGame()
	{
		// Queued tasks go first: a worker may wait for one to run. Then the
		// workers: they may still use the game that goes away below.
		internal::DropTasks();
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
