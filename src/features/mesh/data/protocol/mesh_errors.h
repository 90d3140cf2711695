#pragma once

#include <stdexcept>

namespace orvel::mesh {

// Bytes that cannot be what they claim to be (too short, not hexadecimal, ...). The messaging
// service drops such input and keeps its session; a tag that does not verify is a
// crypto::AuthenticationError instead.
class MeshFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An operation called in the wrong state or role.
class MeshStateError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// An argument out of range (a key of the wrong size, an oversized payload).
class MeshArgumentError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace orvel::mesh
