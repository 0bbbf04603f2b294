// Pixel probes on headless renders: what is drawn lands where it should, blends as it
// should, and what is culled is not drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/engine/render/render_fixture.h"

namespace kelvo::testing {
namespace {

// Draws small scenes off screen and checks them by reading single pixels and the draw statistics
// of the last frame. A test makes a camera and mesh objects, calls Frame and then probes; later
// changes to the scene need another Frame before they show. Pixel rows count from the bottom,
// matching WorldToScreenPoint. Materials are mostly created unlit, so a probe can expect the exact
// material colour without any light in the scene.
class RenderPixels : public RenderFixture {};

TEST_F(RenderPixels, OpaqueUnlitBoxCoversTheCentreOnly) {
  MakeCamera();
  // The last argument turns lighting off, so the centre pixel is plain red within the tolerance of
  // Near.
  auto red = Material::Create("Red", Color::red(), BlendMode::Opaque, false);
  auto* box = CreateMeshObject("Box", Mesh::Box(), red);
  box->transform().SetPosition({0, 0, 5});
  Frame();
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color::red()));
  EXPECT_TRUE(Near(Pixel(5, 5), Color::black()));
  // Probes beside the box as well as in the corner, so a box stretched over the whole width would
  // fail.
  EXPECT_TRUE(Near(Pixel(kWidth - 5, kHeight / 2), Color::black()));
  EXPECT_GE(render_->lastFrameStats().drawCalls, 1);
}

TEST_F(RenderPixels, FrontFacesFaceTheViewerAndBackFacesAreCulled) {
  MakeCamera();
  // A plane faces +y; seen from above it shows, seen from below it is culled.
  auto green = Material::Create("Green", Color::green(), BlendMode::Opaque, false);
  auto* plane = CreateMeshObject("Plane", Mesh::Plane(4, 4), green);
  plane->transform().SetPosition({0, 0, 5});
  plane->transform().SetRotation(Quaternion::Euler(-90, 0, 0));  // +y turns to face -z: the camera
  Frame();
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color::green()));
  // The opposite quarter turn points +y along +z, away from the camera. Only the back of the plane
  // is in view, so the background shows.
  plane->transform().SetRotation(Quaternion::Euler(90, 0, 0));
  Frame();
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color::black()));
}

TEST_F(RenderPixels, LeftHandedAxesMatchTheScreen) {
  // +x is to the right of a camera looking along +z, +y is up.
  MakeCamera();
  auto white = Material::Create("White", Color::white(), BlendMode::Opaque, false);
  CreateMeshObject("Right", Mesh::Box({0.5f, 0.5f, 0.5f}), white)->transform().SetPosition({2, 0, 5});
  CreateMeshObject("Up", Mesh::Box({0.5f, 0.5f, 0.5f}), white)->transform().SetPosition({0, 1.5f, 5});
  Frame();
  Camera* cam = Camera::main();
  // The probe positions come from the camera's own projection, so the test needs no fixed field of
  // view. It also ties that maths to the image: both must place the boxes at the same pixels.
  Vector3 right = cam->WorldToScreenPoint({2, 0, 5}), up = cam->WorldToScreenPoint({0, 1.5f, 5});
  EXPECT_GT(right.x, kWidth / 2.0f);
  EXPECT_GT(up.y, kHeight / 2.0f);
  EXPECT_TRUE(Near(Pixel(static_cast<int>(right.x), static_cast<int>(right.y)), Color::white()));
  EXPECT_TRUE(Near(Pixel(static_cast<int>(up.x), static_cast<int>(up.y)), Color::white()));
}

TEST_F(RenderPixels, MeshWithStrayIndicesDrawsItsValidTrianglesOnly) {
  MakeCamera();
  auto mesh = std::make_shared<Mesh>();
  mesh->AddQuad({-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0});
  mesh->normals.clear();  // missing normals and colours fall back to defaults
  // The quad has four vertices, so index 99 points at nothing. Only the triangle using it may be
  // dropped: the quad's own two still count and draw.
  mesh->triangles.insert(mesh->triangles.end(), {0, 1, 99});
  CreateMeshObject("Quad", mesh, Material::Create("Unlit", Color::red(), BlendMode::Opaque, false))
      ->transform().SetPosition({0, 0, 5});
  Frame();
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color::red()));
  EXPECT_EQ(render_->lastFrameStats().triangles, 2);
}

TEST_F(RenderPixels, InstancedCopiesOfOneMeshShareADrawCall) {
  MakeCamera();
  auto mesh = Mesh::Box({0.3f, 0.3f, 0.3f});
  auto mat = Material::Create("Blue", Color::blue(), BlendMode::Opaque, false);
  // The boxes share one mesh and one material, which lets them go out in a single call. They stand
  // at x = -4.5 to 4.5, one unit apart.
  for (int i = 0; i < 10; ++i) CreateMeshObject("Box", mesh, mat)->transform().SetPosition({static_cast<float>(i) - 4.5f, 0, 8});
  Frame();
  EXPECT_EQ(render_->lastFrameStats().drawCalls, 1);
  // This is the ninth box, 8 - 4.5 = 3.5. Finding it in its place shows that each copy keeps its
  // own transform within the shared call.
  Vector3 s = Camera::main()->WorldToScreenPoint({3.5f, 0, 8});
  EXPECT_TRUE(Near(Pixel(static_cast<int>(s.x), static_cast<int>(s.y)), Color::blue()));
}

TEST_F(RenderPixels, MeshesOutsideTheViewAreSkipped) {
  MakeCamera();
  auto mat = Material::Create("Red", Color::red(), BlendMode::Opaque, false);
  auto* behind = CreateMeshObject("Behind", Mesh::Box(), mat);
  behind->transform().SetPosition({0, 0, -5});
  auto* edge = CreateMeshObject("Edge", Mesh::Box({1, 1, 1}), mat);
  edge->transform().SetPosition({0, 0, 5});
  // The unit box now spans x = -20 to 20. A box has 12 triangles, so drawing the one behind the
  // camera as well would give 24.
  edge->transform().SetLocalScale({40, 1, 1});  // centre in view, reaching far out of it
  Frame();
  EXPECT_EQ(render_->lastFrameStats().triangles, 12) << "only the box in view is drawn";
  // The box now runs from x = 2 to 42. Culling has to use the scaled bounds: unscaled, it would
  // span only 21.5 to 22.5 and be skipped. The right edge of the image is covered, while the left
  // stays empty.
  edge->transform().SetPosition({22, 0, 5});  // centre out of view, its scaled extent reaches in
  Frame();
  EXPECT_EQ(render_->lastFrameStats().triangles, 12);
  EXPECT_TRUE(Near(Pixel(kWidth - 5, kHeight / 2), Color::red()));
  EXPECT_TRUE(Near(Pixel(5, kHeight / 2), Color::black()));
}

TEST_F(RenderPixels, CamerasDrawInDepthOrderAndAnOverlayCameraKeepsTheColour) {
  Camera* world = MakeCamera(Color::blue());
  // The two masks split the layers: this camera draws everything but layer 5, and the overlay
  // draws layer 5 alone.
  world->cullingMask = LayerMask::Everything & ~LayerMask::Of(5);
  Camera* overlay = MakeCamera();
  overlay->clearFlags = CameraClearFlags::Depth;
  overlay->cullingMask = LayerMask::Of(5);
  overlay->depth = 1;
  // The viewport covers x = 160 to 320. The marker sits in the middle of the overlay's view, so it
  // lands at pixel 240, three quarters across the window.
  overlay->rect[0] = 0.5f;  // the right half only
  overlay->rect[2] = 0.5f;
  auto* marker = CreateMeshObject("Marker", Mesh::Box({0.4f, 0.4f, 0.4f}), Material::Create("W", Color::white(), BlendMode::Opaque, false));
  marker->transform().SetPosition({0, 0, 3});
  marker->layer = 5;
  // The world camera is added second but has the lower depth: it must draw first.
  world->depth = -1;
  Frame();
  EXPECT_TRUE(Near(Pixel(kWidth * 3 / 4, kHeight / 2), Color::white())) << "overlay draws its layer in its viewport";
  EXPECT_TRUE(Near(Pixel(kWidth / 4, kHeight / 2), Color::blue())) << "the world camera's layer mask leaves the marker out";
  // This corner lies inside the overlay's viewport but off the marker. Clearing colour there would
  // have left the overlay's black background.
  EXPECT_TRUE(Near(Pixel(kWidth - 3, 3), Color::blue())) << "a depth-only clear keeps the colour below";
}

TEST_F(RenderPixels, TransparentMaterialBlendsWithWhatIsBehind) {
  MakeCamera(Color::blue());
  auto glass = Material::Create("Glass", Color(1, 0, 0, 0.5f), BlendMode::Transparent, false);
  CreateMeshObject("Glass", Mesh::Box(), glass)->transform().SetPosition({0, 0, 5});
  Frame();
  // Half red over blue gives (0.5, 0, 0.5). Only the near face may blend: a second layer from the
  // far side would raise red to 0.75.
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color(0.5f, 0, 0.5f)));
}

TEST_F(RenderPixels, CulledLayerIsNotDrawn) {
  Camera* cam = MakeCamera();
  cam->cullingMask = LayerMask::Everything & ~LayerMask::Of(9);
  auto red = Material::Create("Red", Color::red(), BlendMode::Opaque, false);
  auto* shadow = CreateMeshObject("Shadow", Mesh::Box(), red);
  shadow->transform().SetPosition({0, 0, 5});
  shadow->layer = 9;
  Frame();
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color::black()));
  // Turning the mask round shows that the box was missing because of its layer and not its
  // position.
  cam->cullingMask = LayerMask::Of(9);
  Frame();
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color::red()));
}

TEST_F(RenderPixels, SharedMaterialChangesEveryUserButOwnCopiesStayLocal) {
  MakeCamera();
  auto shared = Material::Create("Shared", Color::red(), BlendMode::Opaque, false);
  auto* left = CreateMeshObject("Left", Mesh::Box(), shared);
  auto* right = CreateMeshObject("Right", Mesh::Box(), shared);
  left->transform().SetPosition({-1.5f, 0, 5});
  right->transform().SetPosition({1.5f, 0, 5});
  // Both renderers still use this material here, so the new colour reaches them without being
  // assigned again.
  shared->color = Color::green();
  // Calling material() gives this renderer a copy of its own. Blue goes into that copy, so neither
  // the left box nor the shared material changes.
  right->GetComponent<MeshRenderer>()->material().color = Color::blue();
  Frame();
  Camera* cam = Camera::main();
  Vector3 l = cam->WorldToScreenPoint({-1.5f, 0, 5}), r = cam->WorldToScreenPoint({1.5f, 0, 5});
  EXPECT_TRUE(Near(Pixel(static_cast<int>(l.x), static_cast<int>(l.y)), Color::green()));
  EXPECT_TRUE(Near(Pixel(static_cast<int>(r.x), static_cast<int>(r.y)), Color::blue()));
  EXPECT_EQ(shared->color, Color::green());
}

TEST_F(RenderPixels, LitFacesDarkenAwayFromTheLight) {
  MakeCamera();
  // A low ambient level keeps the unlit face well below the lit one, leaving room between the
  // limits of 0.35 and 0.9.
  RenderSettings::ambientLight = Color(0.2f, 0.2f, 0.2f);
  auto* sun = GameObject::Create("Sun")->AddComponent<Light>();
  sun->transform().SetRotation(Quaternion::LookRotation({0, 0, 1}));  // shines along +z, onto the facing side
  sun->color = Color::white();
  // Leaving out the last arguments gives an opaque material with lighting on, unlike the other
  // tests here.
  auto white = Material::Create("White", Color::white());
  CreateMeshObject("Box", Mesh::Box(), white)->transform().SetPosition({0, 0, 5});
  Frame();
  Color lit = Pixel(kWidth / 2, kHeight / 2);
  // The light now shines along -z onto the far side of the box, so the face in view is left with
  // ambient light only.
  sun->transform().SetRotation(Quaternion::LookRotation({0, 0, -1}));
  Frame();
  Color unlit = Pixel(kWidth / 2, kHeight / 2);
  EXPECT_GT(lit.r, 0.9f);
  EXPECT_LT(unlit.r, 0.35f);
  // These settings are static and not part of the test's engine, so the value set above could
  // otherwise carry over into later tests.
  RenderSettings::ambientLight = Color::Hex(0x8a9bb8);
}

TEST_F(RenderPixels, SkyGradientRunsFromHorizonToZenith) {
  Camera* cam = MakeCamera();
  cam->clearFlags = CameraClearFlags::Sky;
  cam->skyTop = Color::blue();
  cam->skyHorizon = Color::white();
  cam->transform().SetRotation(Quaternion::Euler(-30, 0, 0));  // look up a little
  Frame();
  Color top = Pixel(kWidth / 2, kHeight - 2), low = Pixel(kWidth / 2, 2);
  // White and blue both have full blue, so red tells them apart: it falls from 1 at the horizon
  // towards 0 at the zenith.
  EXPECT_LT(top.r, low.r);
  EXPECT_GT(top.b, 0.9f);
}

TEST_F(RenderPixels, ScreenshotWritesAPngOfTheFrame) {
  MakeCamera(Color::red());
  Frame();
  auto path = std::filesystem::temp_directory_path() / "kelvo_render_shot.png";
  // A file left by an earlier run would otherwise pass for this run's screenshot.
  std::filesystem::remove(path);
  ASSERT_TRUE(ScreenCapture::CaptureScreenshot(path.string()));
  auto tex = Texture2D::Load(path.string());
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), kWidth);
  EXPECT_EQ(tex->height(), kHeight);
  EXPECT_TRUE(Near(tex->GetPixel(10, 10), Color::red()));
  std::filesystem::remove(path);
}

TEST_F(RenderPixels, ScreenshotAtFrameWritesOnceAndCanQuit) {
  MakeCamera(Color::green());
  auto path = std::filesystem::temp_directory_path() / "kelvo_render_shot_at.png";
  std::filesystem::remove(path);
  render_->ScreenshotAt(path.string(), 3, true);
  // Ten frames is only the upper bound. The quit that comes with the shot ends the run at frame 3,
  // as the frame count shows.
  int frames = engine_->Run(10);
  (void)frames;
  EXPECT_TRUE(engine_->quitRequested());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Time::frameCount(), 3);
  std::filesystem::remove(path);
}

// Sets up its own engine instead of using RenderFixture, because the context preference has to be
// in the options given to Install.
TEST(RenderDesktopGL, CoreProfileContextRunsTheSameShaders) {
  PinGLDriver();
  SceneManager::RegisterExtraScene("RenderTest", [](SceneBuildContext&) {});
  EngineConfig config;
  config.width = 160;
  config.height = 90;
  auto engine = std::make_unique<Engine>(config);
  RenderOptions options;
  options.msaaSamples = 0;
  options.preferDesktopGL = true;
  RenderSystem& rs = RenderSystem::Install(*engine, options);
  // OpenGL ES version strings begin with "OpenGL ES", and rfind from position 0 tests just that
  // prefix. An ES context would not exercise the core profile, so the test is skipped.
  if (!rs.ok() || rs.glVersion().rfind("OpenGL ES", 0) == 0) GTEST_SKIP() << "no desktop GL core context here";
  ASSERT_TRUE(engine->Boot("RenderTest"));
  auto* cam = GameObject::Create("Camera")->AddComponent<Camera>();
  cam->clearFlags = CameraClearFlags::Sky;
  CreateMeshObject("Box", Mesh::Box(), Material::Create("Red", Color::red(), BlendMode::Opaque, false))
      ->transform().SetPosition({0, 0, 5});
  engine->Frame(1.0f / 60.0f);
  EXPECT_TRUE(Near(rs.ReadPixel(80, 45), Color::red()));
  // A pixel near the top left corner, clear of the box. The default sky colours are not fixed
  // here, only that something was drawn.
  EXPECT_FALSE(Near(rs.ReadPixel(2, 88), Color::black())) << "the sky is drawn";
}

}  // namespace
TEST_F(RenderPixels, APortraitDrawsItsCameraAloneIntoATextureWithItsBackgroundClear) {
  // The screen's camera sees a green box; the portrait's camera, never enabled, a red one on blue.
  MakeCamera();
  auto green = Material::Create("Green", Color::green(), BlendMode::Opaque, false);
  CreateMeshObject("ScreenBox", Mesh::Box(), green)->transform().SetPosition({0, 0, 5});
  Camera* portrait = MakeCamera(Color::blue());
  portrait->transform().SetPosition({100, 0, 0});
  portrait->SetEnabled(false);
  auto red = Material::Create("Red", Color::red(), BlendMode::Opaque, false);
  CreateMeshObject("PortraitBox", Mesh::Box(), red)->transform().SetPosition({100, 0, 5});
  Frame();

  std::shared_ptr<Texture2D> picture = render_->RenderPortrait(*portrait, 64, 32);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 64);
  EXPECT_EQ(picture->height(), 32);
  EXPECT_TRUE(Near(picture->GetPixel(32, 16), Color::red())) << "the portrait camera's own view";
  EXPECT_EQ(picture->GetPixel(2, 2).a, 0.0f) << "its background is transparent";
  Frame();
  EXPECT_EQ(render_->frameWidth(), kWidth) << "the screen is drawn at its own size again";
  EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), Color::green())) << "and without the portrait's camera";
}

}  // namespace kelvo::testing
