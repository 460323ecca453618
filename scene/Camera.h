#pragma once

#include "core/Element.h"

namespace MRV2 {

class Node;

/// A viewpoint carried by a node (kind 31), with an optional target node
/// and a list of CameraFrames (its Animatable frames) holding the optics.
/// While it is the scene's current camera it listens to input and navigates
/// its node once per frame. Answers Animatable (1), Name (2; an unnamed
/// camera on a node answers with the node's name), Crunch (6), IO (13) and
/// InputEvents (24). Engine thread only.
///
/// Flags are signed 16-bit values: setters store 1 or 0, getters answer
/// value > 0.
class Camera : public Element {
public:
  static constexpr int kKind = Kind::Camera;
  /// The carrying node, or null.
  virtual Node* GetNode() = 0;
  /// References node and appends the camera to its attached elements, then
  /// takes it out of the old node's attached elements and releases that
  /// node. Null detaches. 0.
  virtual int SetNode(Node* node) = 0;
  /// The node looked at and orbited, or null.
  virtual Node* GetCameraTarget() = 0;
  /// References the new target, releases the old one. 0.
  virtual int SetCameraTarget(Node* node) = 0;
  /// Value 1 is the ignore-input flag (nonzero: navigation treats the
  /// pointer as outside the window and the keyboard as unfocused): *out is
  /// set for which = 1 and left alone for other numbers. Always false, also
  /// when the value was read.
  virtual bool GetCameraValue(int which, int* out) = 0;
  /// Sets value 1 (the ignore-input flag); other numbers change nothing.
  /// Always false.
  virtual bool SetCameraValue(int which, int value) = 0;
  /// Parameters 1 MoveSpeed, 2 MinDistance, 3 MaxDistance, 4 and 5 rotation
  /// speeds, 6-9 angle limits (radians): true and *out set; false for other
  /// numbers.
  virtual bool GetCameraParameter(int which, float* out) = 0;
  /// Same numbering, no range check; false for other numbers.
  virtual bool SetCameraParameter(int which, float value) = 0;
  /// Reserved operations without behaviour: false.
  virtual bool Reserved18(int a, int b) = 0;
  virtual bool Reserved19(int a, int b) = 0;
  /// Two flags saved with the camera and read by nothing in it.
  virtual bool GetCameraFlagA() = 0;
  /// Stores flag != 0 and returns that value.
  virtual int SetCameraFlagA(int flag) = 0;
  virtual bool GetCameraFlagB() = 0;
  virtual int SetCameraFlagB(int flag) = 0;
  /// The navigation mode (0 follow the node's frames and look at the
  /// target, 1 the visitor navigates, 2 either by the node's frame count),
  /// stored as a 16-bit number. 0.
  virtual int SetCameraMovableValue(int mode) = 0;
  virtual int GetCameraMovableValue() = 0;
  /// Moves the node (and, while orbiting, the target) from the mouse and
  /// keyboard state for elapsedMs; does nothing without a node or without
  /// the mouse and keyboard services. 0.
  virtual int Navigate(int elapsedMs) = 0;
};

}  // namespace MRV2
