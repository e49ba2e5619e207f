#pragma once
// The 3D refresh of an actor whose looks changed: a 3D reset once its 3D
// exists, or a disable followed by an enable two seconds later. Each refresh
// is one queued task that starts one detached worker; the game calls run on
// the main thread, only the waits on the worker. Workers hold the actor's
// handle and resolve it at each use: an actor gone by then ends the refresh.
#include "RE/Actors.h"

class UpdateClass
{
public:
	// Queue the start of a refresh; any thread.
	void startUpdate(RE::Actor* actor);
	void startUpdateByEnable(RE::Actor* actor);

	// The workers' steps.
	void updateNPCVisuals(RE::RefHandle actor);
	void updateNPCVisualsByEnable(RE::RefHandle actor);

	// Bodies of the worker threads.
	static void runUpdateThread(RE::RefHandle actor);
	static void runUpdateByEnableThread(RE::RefHandle actor);
};

extern UpdateClass updateClass;
