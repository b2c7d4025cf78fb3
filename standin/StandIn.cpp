// Stand-in host placeholder translation unit.
namespace standin {}
