#pragma once
// Random visual styles: the choice per actor reference kept in npcStyles, and
// the copy of a style NPC's looks onto the actor's base. The caller holds
// runtimeLock.
#include "RE/Actors.h"
#include "npc/actor_data.h"

enum class StyleVariant
{
	Load3D,    // a character's 3D loads: a rolled index is kept once the copy succeeded
	LoadGame   // a saved game has loaded: a rolled index is kept at once
};

// Chooses the actor's style from the data's list (kept, or rolled) and applies it.
void ApplyRandomVisualStyle(RE::Actor* actor, const NPC::NPCData& data, StyleVariant variant);

// Gives the actor's base NPC the looks of the style NPC and starts a 3D
// refresh; false when the actor cannot take a style.
bool CopyVisual(RE::TESNPC* style, RE::Actor* actor, NPC::NPCData data);
