#include "ModelHandover.h"

#include "DataModel.h"

#include <functional>
#include <vector>

struct ModelFields
{
    struct Field
    {
        std::function<QVariant()> get;
        std::function<void(const QVariant &)> set;
    };
    std::vector<Field> fields;

    // Each accessor is called on the thread doing the handing over and reaches that
    // thread's own model.
    template <typename T> void scalar(T &(*ref)())
    {
        fields.push_back({[ref] { return QVariant::fromValue(ref()); },
                          [ref](const QVariant &v) { ref() = v.value<T>(); }});
    }
    template <typename Array, typename Element = std::decay_t<decltype(std::declval<Array &>()(0))>>
    void array(Array &(*ref)())
    {
        for (int i = Array::lower; i <= Array::upper; ++i)
            fields.push_back({[ref, i] { return QVariant::fromValue(ref()(i)); },
                              [ref, i](const QVariant &v) { ref()(i) = v.value<Element>(); }});
    }
    void option(ModelOption &(*ref)())
    {
        auto member = [&](int16_t ModelOption::*p) {
            fields.push_back({[ref, p] { return QVariant::fromValue(ref().*p); },
                              [ref, p](const QVariant &v) { ref().*p = v.value<int16_t>(); }});
        };
        member(&ModelOption::Alarm2);
        member(&ModelOption::HeatCool);
        member(&ModelOption::HB);
        member(&ModelOption::SVsel);
        member(&ModelOption::OutType);
        member(&ModelOption::SerialComm);
    }

    ModelFields()
    {
// A function returning the calling thread's variable: thread_local variables cannot be
// captured, only reached from code that runs on the thread.
#define VQ_REF(x) +[]() -> auto & { return x; }
#define VQ_SCALAR(x) scalar(VQ_REF(x))
#define VQ_ARRAY(x) array(VQ_REF(x))
        VQ_ARRAY(MonData);
        array(VQ_REF(MonCurrent.m_read));
        array(VQ_REF(MonCurrent.m_failedInRow));
        array(VQ_REF(MonCurrent.m_youngUntil));
        VQ_ARRAY(SetData);
        array(VQ_REF(SetKnown.m_unknown));
        VQ_ARRAY(OldData);
        VQ_ARRAY(RegAdr);
        VQ_ARRAY(SpecialAdr);
        option(VQ_REF(ModelOp));
        option(VQ_REF(ModelOp_old));
        option(VQ_REF(ModelOp_chk));
        VQ_SCALAR(ReqCode);
        VQ_SCALAR(Port);
        VQ_SCALAR(Speed);
        VQ_SCALAR(Databit);
        VQ_SCALAR(Stopbit);
        VQ_SCALAR(Parity);
        VQ_SCALAR(strAdr);
        VQ_SCALAR(Protocol);
        VQ_SCALAR(SaveProtocol);
        VQ_SCALAR(ComPortNo);
        VQ_SCALAR(UnlockWord);
        VQ_SCALAR(NewRegKey);
        VQ_SCALAR(SetItem);
        VQ_SCALAR(LimitHigh);
        VQ_SCALAR(LimitLow);
        VQ_SCALAR(OneDecimalflg);
        VQ_SCALAR(PollStep);
        VQ_SCALAR(ComErrcnt);
        VQ_SCALAR(Opening_cnt);
        VQ_SCALAR(OpClear);
        VQ_SCALAR(PrnIndex);
        VQ_SCALAR(SSTab1Index);
        VQ_SCALAR(SSTab2Index);
        VQ_SCALAR(Onlineflg);
        VQ_SCALAR(Connectflg);
        VQ_SCALAR(PortOpenflg);
        VQ_SCALAR(ComErrflg);
        VQ_SCALAR(Setdataflg);
        VQ_SCALAR(DataChangeflg);
        VQ_SCALAR(LocalDataflg);
        VQ_SCALAR(ATflg);
        VQ_SCALAR(ReReadflg);
        VQ_SCALAR(Uploadflg);
        VQ_SCALAR(Downloadflg);
        VQ_SCALAR(Cancelflg);
        VQ_SCALAR(Comsetflg);
        VQ_SCALAR(ComChangeflg);
        VQ_SCALAR(ComCancelflg);
        VQ_SCALAR(ParaReadflg);
        VQ_SCALAR(CmdFileflg);
        VQ_SCALAR(CmdFileDispflg);
        VQ_SCALAR(HB50flg);
        VQ_SCALAR(ManualDispflg);
        VQ_ARRAY(ChColor);
        VQ_SCALAR(Chart_XMode);
        VQ_SCALAR(Chart_Cycle);
        VQ_SCALAR(Chart_YHigh);
        VQ_SCALAR(Chart_YLow);
        VQ_ARRAY(Chart_Sel);
        VQ_SCALAR(Chart_Run);
        VQ_SCALAR(Chart_Rec8);
        VQ_SCALAR(Chart_Rec9);
        VQ_SCALAR(Chart_Rec10);
        VQ_SCALAR(Chart_YDiv);
        VQ_SCALAR(Chart_curHigh);
        VQ_SCALAR(Chart_curLow);
        VQ_SCALAR(Chart_item);
#undef VQ_ARRAY
#undef VQ_SCALAR
#undef VQ_REF
    }

    static const ModelFields &all()
    {
        static const ModelFields fields;
        return fields;
    }
};

void ModelChanges::applyToModel() const
{
    const auto &fields = ModelFields::all().fields;
    for (const auto &[index, value] : m_items)
        fields[size_t(index)].set(value);
}

ModelSnapshot ModelSnapshot::capture()
{
    ModelSnapshot s;
    const auto &fields = ModelFields::all().fields;
    s.m_values.reserve(qsizetype(fields.size()));
    for (const auto &f : fields)
        s.m_values.append(f.get());
    return s;
}

ModelChanges ModelSnapshot::changesSince(const ModelSnapshot &older) const
{
    ModelChanges changes;
    for (int i = 0; i < m_values.size(); ++i) {
        if (older.isNull() || older.m_values[i] != m_values[i])
            changes.m_items.append({i, m_values[i]});
    }
    return changes;
}

ModelChanges ModelSnapshot::everything() const { return changesSince(ModelSnapshot()); }

void ModelSnapshot::apply(const ModelChanges &changes)
{
    for (const auto &[index, value] : changes.m_items) {
        if (index < m_values.size())
            m_values[index] = value;
    }
}
