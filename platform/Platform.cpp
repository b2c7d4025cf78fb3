// Platform layer placeholder translation unit.
namespace platform {}
