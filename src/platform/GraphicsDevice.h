#pragma once

// Whether this machine has a graphics device the process may use: a GPU's render
// node (or NVIDIA's control device) this user can open. Without one, OpenGL is
// emulated on the CPU (Mesa's llvmpipe).
namespace GraphicsDevice {

bool present();

}  // namespace GraphicsDevice
