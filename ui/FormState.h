// The main window's run-time state, with one owner: FormFields, which the poll tick works
// on, and the cape object that FCape points at. FCape is set here and nowhere else, always
// from the cape this object holds, so it cannot point at a cape that is gone.
#pragma once

#include <memory>
#include <utility>

#include "cape/CapeEffects.h"
#include "link/ShakeController.h"

namespace tremblet {

class FormState {
public:
    FormState() = default;
    FormState(const FormState&) = delete;
    FormState& operator=(const FormState&) = delete;

    // Everything but FCape may be written through here; FCape only through SetCape.
    FormFields& Fields() { return fields_; }

    // The cape object, or none; FCape points at it from now on.
    void SetCape(std::unique_ptr<CapeEffects> cape) {
        fields_.FCape = nullptr;
        cape_ = std::move(cape);
        fields_.FCape = cape_.get();
    }
    const CapeEffects* Cape() const { return cape_.get(); }

private:
    std::unique_ptr<CapeEffects> cape_;
    FormFields fields_;
};

}  // namespace tremblet
