// The poll tick's effect calls, made on the cape object. Results are ignored by design:
// a cape that fails a call is asked again at the next change.
#pragma once

#include "cape/Quorvane.h"
#include "link/ShakeController.h"

namespace tremblet {

class CapeEffects final : public ShakeCape {
public:
    explicit CapeEffects(IQuorvane* cape) : cape_(cape) {}

    void qvPlayEffect(int32_t effect, int32_t repeatCount) override {
        cape_->qvPlayEffect(effect, repeatCount);
    }
    void qvStopEffect(int32_t effect) override { cape_->qvStopEffect(effect); }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        cape_->qvSetEffectLevel(effect, level);
    }

private:
    IQuorvane* cape_;  // not owned: the window holds the counted reference
};

}  // namespace tremblet
