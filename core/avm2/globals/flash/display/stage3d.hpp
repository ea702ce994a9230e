#pragma once
// The stage's Stage3D layers as the player sees them: made with the stage's
// AS3 object, settled once a frame, drawn under the display list.

namespace vindle {
struct FrameHooks;
struct UpdateContext;
namespace display_object {
class Stage;
}
}  // namespace vindle

namespace vindle::avm2 {
class Activation;
}

namespace vindle::avm2::globals::flash::display::stage3d {

// Makes the stage's four layers once (nothing when it has them).
void make_stage_layers(Activation& activation, vindle::display_object::Stage& stage);

// Every layer settles its context request: a requested context is made (and
// announced with "context3DCreate", or its failure with an "error" event), a
// lost one is made again.
void update_context3d_status(UpdateContext& context);

// Fills the Stage3D slots of the frame hooks.
void install(FrameHooks& hooks);

}  // namespace vindle::avm2::globals::flash::display::stage3d
