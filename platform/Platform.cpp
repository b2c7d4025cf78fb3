// Platform layer placeholder translation unit.
namespace tk::platform {}
