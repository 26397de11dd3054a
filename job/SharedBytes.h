#pragma once
// Bytes that never change once made, shared by everyone who holds them: the window keeps
// the bytes of its last load, and each job it starts flashes those same bytes without a
// copy of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace job {

class SharedBytes {
  public:
    SharedBytes() = default;
    // Takes the bytes over (implicit, so that a vector can be handed over as it is).
    SharedBytes(std::vector<uint8_t>&& bytes)  // NOLINT(google-explicit-constructor)
        : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}

    const std::vector<uint8_t>& Vector() const { return bytes_ ? *bytes_ : Empty(); }
    const uint8_t* data() const { return Vector().data(); }
    size_t size() const { return Vector().size(); }
    bool empty() const { return Vector().empty(); }
    // Lets go of the bytes; other holders keep them.
    void clear() { bytes_.reset(); }

  private:
    static const std::vector<uint8_t>& Empty() {
        static const std::vector<uint8_t> none;
        return none;
    }

    std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

}  // namespace job
