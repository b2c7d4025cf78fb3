// Stand-in host placeholder translation unit.
namespace tk::standin {}
