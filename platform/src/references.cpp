// Which forms are bound objects.
#include "RE/GameForm.h"

namespace RE
{
	bool FormBoundObjectCheck(const GameForm* form) noexcept
	{
		if (!form) {
			return false;
		}
		const auto code = ToCode(form->formType);
		// Texture sets, sounds, acoustic spaces, the placeable objects from
		// activators to notes, projectiles to leveled items, leveled spells and
		// explosions; recipes (49) are not.
		return code == ToCode(FormType::TextureSet) || code == ToCode(FormType::SoundMarker) || code == ToCode(FormType::AcousticSpace) ||
		       (code >= ToCode(FormType::Activator) && code <= 48) ||
		       (code >= ToCode(FormType::Projectile) && code <= ToCode(FormType::LeveledItem)) || code == ToCode(FormType::LeveledSpell) ||
		       code == ToCode(FormType::Explosion);
	}
}
