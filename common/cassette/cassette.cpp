// Placeholder so the tree links; replaced when the format is built.
namespace cassette_placeholder {}
