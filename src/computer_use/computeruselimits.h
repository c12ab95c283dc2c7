#pragma once

// Bounds on what one answer of a model may make us do, the same for every
// path an answer comes by (the text assistant's action list, the voice
// session's tool calls).
namespace ComputerUseLimits {
// The most actions run from one answer; the rest are reported, not run (an
// answer is model output, and hundreds of edits are never what one request
// asked for).
inline constexpr int maxActionsPerAnswer = 100;
} // namespace ComputerUseLimits
