// Message boxes of the layers below the job, shown by the front end.
#include "job/Engine.h"
#include "platform/vcl/core/MessageBox.h"

namespace job {

struct MessageRoute::Backend final : vcl::MessageBoxBackend {
    explicit Backend(Frontend& to) : frontend(to), previous(vcl::SetMessageBoxBackend(this)) {}
    ~Backend() override { vcl::SetMessageBoxBackend(previous); }
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    int Show(const vcl::MessageRecord& box) override {
        frontend.Message(box.text, box.caption);
        return vcl::idOK;
    }

    Frontend& frontend;
    vcl::MessageBoxBackend* previous;
};

MessageRoute::MessageRoute(Frontend& frontend) : backend_(std::make_unique<Backend>(frontend)) {}

MessageRoute::~MessageRoute() = default;

}  // namespace job
