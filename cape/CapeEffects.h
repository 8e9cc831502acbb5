// The cape object as the program holds it: the one counted reference to it, and the effect
// calls the poll tick makes on it through FCape. Both are one object, so the calls can never
// outlive the reference they go through. Results are ignored by design: a cape that fails a
// call is asked again at the next change.
#pragma once

#include <utility>

#include "cape/Quorvane.h"
#include "link/ShakeController.h"
#include "platform/ComLibrary.h"

namespace tremblet {

class CapeEffects final : public ShakeCape {
public:
    explicit CapeEffects(ComPtr<IQuorvane> cape) : cape_(std::move(cape)) {}

    IQuorvane& Object() const { return *cape_.Get(); }

    void qvPlayEffect(int32_t effect, int32_t repeatCount) override {
        cape_->qvPlayEffect(effect, repeatCount);
    }
    void qvStopEffect(int32_t effect) override { cape_->qvStopEffect(effect); }
    void qvSetEffectLevel(int32_t effect, int32_t level) override {
        cape_->qvSetEffectLevel(effect, level);
    }

private:
    ComPtr<IQuorvane> cape_;  // never empty
};

}  // namespace tremblet
